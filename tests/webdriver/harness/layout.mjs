// How a screen of the real program is laid out, measured in its own page: whether every control
// can be reached in the window, whether anything sticks out sideways or text lies on text,
// whether focusing a control moves anything, and in which order Tab walks the controls. Each
// check answers a list of problems, each naming the element it is about, so a failing test says
// what to look at; an empty list is a screen laid out well.
//
//   const problems = await layoutProblems(kelpo);
//   assert.deepEqual(problems, [], `the jobs screen:\n${problems.join('\n')}`);

import { Key } from 'selenium-webdriver';

// Shared by the scripts below (each runs in the page on its own, so they carry it along).
const HELPERS = String.raw`
  // Drawn: laid out, not hidden, and not in the closed part of a <details> (which WebKit lays
  // out but does not draw).
  const shown = (e) => {
    if (!e.getClientRects().length || getComputedStyle(e).visibility === 'hidden') return false;
    const closed = e.closest('details:not([open])');
    if (closed && !e.closest('summary')?.parentElement?.isSameNode(closed)) return false;
    return e.checkVisibility ? e.checkVisibility({ contentVisibilityAuto: true }) : true;
  };
  const squash = (s) => String(s ?? '').replace(/\s+/g, ' ').trim();
  // A number of its own for each element, kept while the page lives: rows of one table have
  // buttons of one name, and a walk must tell them apart.
  const ids = (window.__kelpoLayoutIds ||= { map: new WeakMap(), next: 1 });
  const idOf = (e) => {
    if (!ids.map.has(e)) ids.map.set(e, ids.next++);
    return ids.map.get(e);
  };
  const describe = (e) => {
    // Named as a person reads it: its label, its text, else what the field asks for.
    const field = ['INPUT', 'SELECT', 'TEXTAREA'].includes(e.tagName);
    const label = e.getAttribute('aria-label') || (field ? squash(e.labels?.[0]?.innerText) : squash(e.innerText ?? e.textContent)) ||
      e.getAttribute('placeholder') || e.id || e.getAttribute('type') || '';
    const cls = typeof e.className === 'string' && e.className ? '.' + e.className.trim().split(/\s+/).join('.') : '';
    return '#' + idOf(e) + ' ' + e.tagName.toLowerCase() + cls + ' "' + label.slice(0, 100) + '"';
  };
  // What the user can reach with the keyboard: every control that is shown and not disabled.
  const CONTROLS = 'button, input:not([type=hidden]), select, textarea, summary, a[href], [tabindex]';
  const controls = (root) => [...root.querySelectorAll(CONTROLS)].filter((e) =>
    shown(e) && !e.disabled && e.tabIndex >= 0 && !e.closest('[inert], [aria-hidden=true]'));
  // Ancestors that cut what sticks out of them (a scroll area, or overflow hidden).
  const clippers = (e) => {
    const out = [];
    for (let a = e.parentElement; a && a !== document.documentElement; a = a.parentElement) {
      const s = getComputedStyle(a);
      if (s.overflowX !== 'visible' || s.overflowY !== 'visible') out.push(a);
    }
    return out;
  };
  const viewport = () => ({ left: 0, top: 0, right: innerWidth, bottom: innerHeight });
  const cut = (r, c) => ({ left: Math.max(r.left, c.left), top: Math.max(r.top, c.top),
    right: Math.min(r.right, c.right), bottom: Math.min(r.bottom, c.bottom) });
  const empty = (r) => r.right - r.left < 1 || r.bottom - r.top < 1;
  // The part of an element's inner box that its children may show through (inside the borders).
  const inner = (a) => {
    const r = a.getBoundingClientRect();
    return { left: r.left + a.clientLeft, top: r.top + a.clientTop,
      right: r.left + a.clientLeft + a.clientWidth, bottom: r.top + a.clientTop + a.clientHeight };
  };
`;

/**
 * The layout problems of the current window's screen (below `within`, a CSS selector, default the
 * whole page), as texts:
 * - the page itself is wider or taller than the window (it never scrolls: its areas do);
 * - a control that cannot be brought fully into view by scrolling its areas, or that something
 *   else covers there;
 * - an element that sticks out of the area holding it sideways, or text that runs out of its
 *   own box (cut off without an ellipsis, or spilling over);
 * - text lying on other text (each line's box, cut by the areas around it).
 * Scroll positions are put back afterwards.
 */
export async function layoutProblems(kelpo, { within = 'body' } = {}) {
  return kelpo.driver.executeScript(
    `${HELPERS}
    const root = document.querySelector(arguments[0]);
    if (!root) return ['nothing matches ' + arguments[0]];
    const problems = [];
    const page = document.scrollingElement;
    if (page.scrollWidth > innerWidth + 1) problems.push('the page is ' + page.scrollWidth + ' px wide in a window of ' + innerWidth);
    if (page.scrollHeight > innerHeight + 1) problems.push('the page is ' + page.scrollHeight + ' px high in a window of ' + innerHeight);

    // Every control can be scrolled into view, whole, and is what the pointer finds there.
    const scrolled = [];
    for (let a = root; a; a = a.parentElement) scrolled.push(a);
    const all = [...root.querySelectorAll('*')].filter((e) => e.scrollTop || e.scrollLeft);
    const saved = [...new Set([...all, page])].map((e) => [e, e.scrollTop, e.scrollLeft]);
    for (const c of controls(root)) {
      c.scrollIntoView({ block: 'nearest', inline: 'nearest' });
      const r = c.getBoundingClientRect();
      let seen = cut(r, viewport());
      for (const a of clippers(c)) seen = cut(seen, inner(a));
      const whole = !empty(seen) && seen.right - seen.left >= r.width - 1 && seen.bottom - seen.top >= r.height - 1;
      if (!whole) {
        problems.push('cannot be brought into view: ' + describe(c) + ' at ' + [r.left, r.top, r.width, r.height].map(Math.round).join(','));
        continue;
      }
      const x = (seen.left + seen.right) / 2, y = (seen.top + seen.bottom) / 2;
      const hit = document.elementFromPoint(x, y);
      const label = c.closest('label');
      if (hit && !(c.contains(hit) || hit.contains(c) || (label && label.contains(hit))))
        problems.push('covered by ' + describe(hit) + ': ' + describe(c));
    }
    for (const [e, top, left] of saved) { e.scrollTop = top; e.scrollLeft = left; }

    // Nothing sticks out sideways; text stays in its box.
    for (const e of root.querySelectorAll('*')) {
      if (!shown(e) || e.closest('svg')) continue;
      const r = e.getBoundingClientRect();
      if (r.width < 1) continue;
      const holder = clippers(e)[0];
      const room = holder ? inner(holder) : viewport();
      if (r.right > room.right + 1 || r.left < room.left - 1)
        problems.push('sticks out sideways (' + Math.round(r.left) + '..' + Math.round(r.right) + ' in ' +
          Math.round(room.left) + '..' + Math.round(room.right) + '): ' + describe(e));
      const s = getComputedStyle(e);
      if (e.scrollWidth > e.clientWidth + 1 && e.clientWidth > 0 && s.display !== 'inline' &&
          !(s.overflowX === 'auto' || s.overflowX === 'scroll') && s.textOverflow !== 'ellipsis' &&
          !['INPUT', 'SELECT', 'TEXTAREA'].includes(e.tagName))
        problems.push('its content is ' + e.scrollWidth + ' px wide in ' + e.clientWidth + ' px: ' + describe(e));
    }

    // No text on text: the line boxes of every text, cut by the areas around it.
    const lines = [];
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (!n.data.trim() || !n.parentElement || !shown(n.parentElement)) continue;
      if (Number(getComputedStyle(n.parentElement).opacity) === 0) continue;
      const range = document.createRange();
      range.selectNodeContents(n);
      // Cut by its own element too: a line cut with an ellipsis ends where its box ends.
      const own = getComputedStyle(n.parentElement).overflowX !== 'visible' ? [n.parentElement] : [];
      const around = [...own, ...clippers(n.parentElement)].map(inner);
      for (const box of range.getClientRects()) {
        let r = cut(box, viewport());
        for (const a of around) r = cut(r, a);
        if (!empty(r)) lines.push([n, r]);
      }
    }
    for (let i = 0; i < lines.length; i++) {
      for (let j = i + 1; j < lines.length; j++) {
        const [a, ra] = lines[i], [b, rb] = lines[j];
        if (a === b) continue;
        const o = cut(ra, rb);
        if (o.right - o.left > 2 && o.bottom - o.top > 2)
          problems.push('text on text: ' + JSON.stringify(squash(a.data).slice(0, 50)) + ' and ' + JSON.stringify(squash(b.data).slice(0, 50)));
      }
    }
    return [...new Set(problems)];`,
    within,
  );
}

/**
 * Focuses each control of the screen in turn (from a page where nothing is focused yet, so the
 * first focus is measured too) and answers, for each, the controls that moved or changed size
 * meanwhile: a focus style must not change any box, or the first click misses what it aimed at.
 */
export async function focusShifts(kelpo, { within = 'body' } = {}) {
  return kelpo.driver.executeScript(
    `${HELPERS}
    const root = document.querySelector(arguments[0]);
    const list = controls(root);
    const boxes = () => list.map((e) => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; });
    const problems = [];
    let before = boxes();
    for (const c of list) {
      c.focus({ preventScroll: true });
      const after = boxes();
      const moved = list.filter((_, i) => before[i].some((v, k) => Math.abs(v - after[i][k]) > 0.5));
      if (moved.length) problems.push('focus on ' + describe(c) + ' moved ' + moved.map(describe).join(', '));
      before = after;
    }
    document.activeElement?.blur();
    return problems;`,
    within,
  );
}

/**
 * The screen's Tab stops in the order a person reads them: region by region (`regions`, CSS
 * selectors, in reading order; the whole page when none is given), and within a region line by
 * line from the top, left to right along a line. Positions count from the top of the areas'
 * content, so an area scrolled meanwhile does not reorder it. Each control is described by its
 * tag, classes and name.
 */
export async function visualOrder(kelpo, regions = ['body']) {
  return kelpo.driver.executeScript(
    `${HELPERS}
    const order = [];
    const seen = new Set();
    for (const selector of arguments[0]) {
      const region = document.querySelector(selector);
      if (!region) continue;
      // A group of radio buttons is one stop: its chosen one (the first without a choice), the
      // arrow keys move within it.
      const stop = (c) => {
        if (c.type !== 'radio' || !c.name) return true;
        const group = [...document.querySelectorAll('input[type=radio]')].filter((r) => r.name === c.name && r.form === c.form);
        return c === (group.find((r) => r.checked) ?? group[0]);
      };
      // Where a control is: a scrolled area reads as one block where the area is, and inside
      // it from the top of its content; so a control's place is the chain of its areas' places,
      // each within the next outer one, ending with its own place in the innermost area.
      const place = (x, area) => {
        const r = x.getBoundingClientRect(), k = area.getBoundingClientRect();
        const top = r.top - k.top + area.scrollTop;
        return { x, top, bottom: top + r.height, left: r.left - k.left + area.scrollLeft };
      };
      const items = controls(region).filter((c) => !seen.has(c) && stop(c)).map((c) => {
        seen.add(c);
        const areas = [region];
        for (let a = c.parentElement; a && a !== region; a = a.parentElement) {
          const style = getComputedStyle(a);
          if (/auto|scroll/.test(style.overflowY + style.overflowX)) areas.splice(1, 0, a);
        }
        return { c, chain: [...areas.slice(1), c].map((x, i) => place(x, areas[i])) };
      });
      // Two places are on one line when each one's middle lies within the other's height.
      const before = (a, b) => {
        const sameLine = (a.top + a.bottom) / 2 < b.bottom && (b.top + b.bottom) / 2 < a.bottom;
        return sameLine ? a.left - b.left : a.top - b.top;
      };
      items.sort((p, q) => {
        for (let i = 0; i < Math.min(p.chain.length, q.chain.length); i++)
          if (p.chain[i].x !== q.chain[i].x) return before(p.chain[i], q.chain[i]);
        return 0;
      });
      order.push(...items.map((i) => describe(i.c)));
    }
    return order;`,
    regions,
  );
}

/** The description of the focused element (as `visualOrder` gives it), or null for none. */
export function focused(kelpo) {
  return kelpo.driver.executeScript(
    `${HELPERS}
    const e = document.activeElement;
    return e && e !== document.body && e !== document.documentElement ? describe(e) : null;`,
  );
}

/**
 * Whether the focused element shows that it is focused: an outline or a ring that is drawn, and
 * not cut away by the areas around it or the window. Answers a problem text, or null.
 */
export function focusProblem(kelpo) {
  return kelpo.driver.executeScript(
    `${HELPERS}
    const e = document.activeElement;
    if (!e || e === document.body) return 'nothing is focused';
    if (!document.hasFocus()) return 'the window does not have the keyboard (' + describe(e) + ' focused)';
    const s = getComputedStyle(e);
    const width = s.outlineStyle === 'none' ? 0 : parseFloat(s.outlineWidth) || 0;
    if (width < 1 && !/\\d+px/.test(s.boxShadow)) return 'no focus ring on ' + describe(e);
    // The ring's outer edge, outside the border box by its offset and width.
    const grow = width ? parseFloat(s.outlineOffset) + width : 0;
    const r = e.getBoundingClientRect();
    const ring = { left: r.left - grow, top: r.top - grow, right: r.right + grow, bottom: r.bottom + grow };
    let seen = cut(ring, viewport());
    for (const a of clippers(e)) seen = cut(seen, inner(a));
    const lost = Math.max(ring.right - ring.left - (seen.right - seen.left), ring.bottom - ring.top - (seen.bottom - seen.top));
    return lost > 0.5 ? 'the focus ring of ' + describe(e) + ' is cut by ' + Math.round(lost) + ' px' : null;`,
  );
}

/**
 * Resolves once the focused element stands still: the page has drawn three frames in a row that
 * show it, and every area that scrolls around it and the window, where the frame before did. A
 * smooth scroll moves them on every frame it draws, however slowly the frames come. Gives up
 * after a minute (a bound for a page that never stops, whose ring is then judged as it is).
 */
export async function focusSettled(kelpo, { timeout = 60_000 } = {}) {
  await kelpo.driver.manage().setTimeouts({ script: timeout });
  try {
    await kelpo.driver.executeAsyncScript(
      `${HELPERS}
      const done = arguments[arguments.length - 1];
      const e = document.activeElement;
      if (!e || e === document.body) return done(true);
      const where = () => {
        const r = e.getBoundingClientRect();
        return [r.left, r.top, r.right, r.bottom, scrollX, scrollY,
                ...clippers(e).flatMap((a) => [a.scrollLeft, a.scrollTop])].join(',');
      };
      let last = where();
      let still = 0;
      const frame = () => {
        const now = where();
        still = now === last ? still + 1 : 0;
        last = now;
        if (still >= 3) done(true);
        else requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);`,
    );
  } catch (error) {
    if (error.name !== 'ScriptTimeoutError') throw error;
  }
}

/**
 * Presses Tab (Shift+Tab with `back`) up to `limit` times from wherever the focus is and
 * answers the focused elements' descriptions in order, and the focus problems seen on the way
 * (`focusProblem`). Stops when the focus comes back to an element already seen.
 */
export async function tabWalk(kelpo, { back = false, limit = 200 } = {}) {
  const order = [];
  const problems = [];
  for (let i = 0; i < limit; i += 1) {
    const actions = kelpo.driver.actions();
    if (back) await actions.keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
    else await actions.sendKeys(Key.TAB).perform();
    const now = await focused(kelpo);
    if (now === null) continue;
    if (order.includes(now)) break;
    order.push(now);
    // The web view scrolls a focused control into view smoothly, as fast as the machine draws
    // it: a ring seen cut is judged again once the scrolling has ended.
    let problem = await focusProblem(kelpo);
    if (problem) {
      await focusSettled(kelpo);
      problem = await focusProblem(kelpo);
    }
    if (problem) problems.push(problem);
  }
  return { order, problems };
}
