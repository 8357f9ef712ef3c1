// One look at a screen of the real program as the layout tests take it: nothing moves when a
// control takes the focus, everything fits (layoutProblems), Tab walks the controls in the order
// a person reads them and Shift+Tab walks them back, with the focus always to be seen; and a
// picture of it under the build folder.

import assert from 'node:assert/strict';

import { focusShifts, layoutProblems, tabWalk, visualOrder } from './layout.mjs';

/**
 * Checks the screen the current window shows. `regions`: CSS selectors of its parts in reading
 * order (the sidebar before the content); `within`: the part that is in front (a dialog), when
 * not the whole page. The focus is taken away first, so the walk starts where a person's first
 * Tab does; call it on a screen nobody has focused anything of yet, so that the first focus is
 * measured too. Resolves with the names of the controls in reading order.
 */
export async function checkScreen(kelpo, name, { regions = ['body'], within = 'body' } = {}) {
  await kelpo.driver.executeScript('document.activeElement?.blur();');
  const shifts = await focusShifts(kelpo, { within });
  assert.deepEqual(shifts, [], `${name}: a focus moves the layout:\n${shifts.join('\n')}`);
  const problems = await layoutProblems(kelpo, { within });
  await kelpo.screenshot(name);
  assert.deepEqual(problems, [], `${name}: laid out badly:\n${problems.join('\n')}`);

  const reading = await visualOrder(kelpo, regions);
  await kelpo.driver.executeScript('document.activeElement?.blur();');
  const forward = await tabWalk(kelpo);
  assert.deepEqual(forward.order, reading, `${name}: Tab does not walk the controls in reading order`);
  assert.deepEqual(forward.problems, [], `${name}: the focus cannot be seen:\n${forward.problems.join('\n')}`);
  await kelpo.driver.executeScript('document.activeElement?.blur();');
  const back = await tabWalk(kelpo, { back: true });
  assert.deepEqual(back.order, [...reading].reverse(), `${name}: Shift+Tab does not walk them back`);
  await kelpo.driver.executeScript('document.activeElement?.blur();');
  return reading.map(nameOf);
}

/** What a control is called in a walk's description (the quoted part), without its number. */
export const nameOf = (description) => /"(.*)"$/.exec(description)?.[1] ?? description;
