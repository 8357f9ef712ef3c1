import { createElement, Fragment, type ReactNode } from 'react';

/**
 * A sentence whose values are drawn in markup, written whole in a texts file:
 *
 *     ready: (version: ReactNode) => marked`Yeni sürüm hazır: ${version}`,
 *
 * The screen hands it the values as it draws them, `T.ready(<strong>{update.version}</strong>)`,
 * and gets the sentence's words and those values in their order, as if it had written them side
 * by side.
 */
export function marked(words: TemplateStringsArray, ...values: ReactNode[]): ReactNode {
  const parts: ReactNode[] = [];
  words.forEach((word, i) => {
    if (word !== '') parts.push(word);
    if (i < values.length) parts.push(values[i]);
  });
  return createElement(Fragment, null, ...parts);
}
