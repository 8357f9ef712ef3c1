import { useEffect, type RefObject } from 'react';

/** The attribute a scrolled area carries while part of its content lies below what it shows. */
export const MORE_BELOW = 'data-more-below';

/**
 * For an area that scrolls: marks it with `data-more-below` while part of its content lies below
 * its bottom edge, and takes the mark away once the end is in view. The stylesheet fades the edge
 * of a marked area, so a line cut there reads as "more below" rather than as the content's end.
 * Followed as the area scrolls, changes size or has its content changed. `ref` holds the area
 * from the first render on.
 */
export function useMoreBelow(ref: RefObject<HTMLElement | null>) {
  useEffect(() => {
    const area = ref.current;
    if (!area) return;
    const mark = () => area.toggleAttribute(MORE_BELOW, area.scrollTop + area.clientHeight < area.scrollHeight - 1);
    mark();
    area.addEventListener('scroll', mark, { passive: true });
    const resized = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(mark);
    resized?.observe(area);
    const changed = new MutationObserver(mark);
    changed.observe(area, { childList: true, subtree: true, characterData: true });
    return () => {
      area.removeEventListener('scroll', mark);
      resized?.disconnect();
      changed.disconnect();
    };
  }, [ref]);
}
