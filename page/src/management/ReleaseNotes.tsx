import { RELEASE_NOTES } from './ReleaseNotes.texts';

export type NoteBlock = { kind: 'heading'; text: string } | { kind: 'list'; items: string[] };

/**
 * The notes' lines become headings ("## ") and list items ("- "); items in a
 * row, also across empty lines, form one list that ends at the next heading.
 * Every other line is left out. The result is plain text: nothing in a note is
 * ever read as markup.
 */
export function note_blocks(text: string): NoteBlock[] {
  const blocks: NoteBlock[] = [];
  for (const raw of text.split('\n')) {
    const line = raw.endsWith('\r') ? raw.slice(0, -1) : raw;
    if (line.startsWith('## ')) {
      blocks.push({ kind: 'heading', text: line.slice(3) });
    } else if (line.startsWith('- ')) {
      const last = blocks[blocks.length - 1];
      if (last?.kind === 'list') last.items.push(line.slice(2));
      else blocks.push({ kind: 'list', items: [line.slice(2)] });
    }
  }
  return blocks;
}

export function ReleaseNotes({ text = RELEASE_NOTES }: { text?: string }) {
  return (
    <>
      {note_blocks(text).map((block, index) =>
        block.kind === 'heading' ? (
          <h4 key={index}>{block.text}</h4>
        ) : (
          <ul key={index}>
            {block.items.map((item, i) => (
              <li key={i}>{item}</li>
            ))}
          </ul>
        ),
      )}
    </>
  );
}
