// An editable element's text and caret, counted the same way in every browser: the text is
// what the user sees line by line, the caret a count of characters in the text nodes.

const BLOCKS = new Set(["DIV", "P", "LI"]);

const isBlock = (node: Node) => node.nodeType === Node.ELEMENT_NODE && BLOCKS.has(node.nodeName);

/** A line break the browser keeps only to hold a line open: the last thing in its block. */
function isPlaceholderBreak(node: Node, root: Node): boolean {
  let next = node.nextSibling;
  while (next && next.nodeType === Node.TEXT_NODE && !next.nodeValue) next = next.nextSibling;
  return next === null && (node.parentNode === root || isBlock(node.parentNode!));
}

/**
 * The text the element shows, line by line: a line-break element ends a line, and a block the
 * browser made for a new line (with a lone line break in it when the line is empty) is a line
 * of its own.
 */
export function shownText(root: HTMLElement): string {
  const lines: string[] = [];
  let line = "";
  // The current line holds text, or an empty line is held open by its block.
  let lineTaken = false;
  const endLine = () => {
    if (!lineTaken) return;
    lines.push(line);
    line = "";
    lineTaken = false;
  };
  const walk = (node: Node) => {
    for (let child = node.firstChild; child; child = child.nextSibling) {
      if (child.nodeType === Node.TEXT_NODE) {
        line += child.nodeValue;
        lineTaken ||= !!child.nodeValue;
      } else if (child.nodeName === "BR") {
        if (isPlaceholderBreak(child, root)) lineTaken = true;
        else {
          lines.push(line);
          line = "";
          lineTaken = false;
        }
      } else if (isBlock(child)) {
        endLine();
        walk(child);
        endLine();
      } else {
        walk(child);
      }
    }
  };
  walk(root);
  endLine();
  return lines.join("\n");
}

/** Whether the selection lies inside the element. */
export function selectionInside(root: HTMLElement): boolean {
  const selection = window.getSelection();
  return !!selection?.rangeCount && root.contains(selection.getRangeAt(0).commonAncestorContainer);
}

/** Characters of the text nodes from the element's start to the end of the selection. */
export function caretCount(root: HTMLElement): number | null {
  if (!selectionInside(root)) return null;
  const selection = window.getSelection()!.getRangeAt(0);
  const before = document.createRange();
  before.selectNodeContents(root);
  before.setEnd(selection.endContainer, selection.endOffset);
  return before.toString().length;
}

/**
 * A collapsed range at the end of the element's text: inside its last block, before the line
 * break that holds an empty last line open, so that what goes in there joins the last line.
 */
export function endOf(root: HTMLElement): Range {
  const range = document.createRange();
  const last = root.lastChild;
  if (last && isBlock(last)) {
    if (last.lastChild?.nodeName === "BR") {
      range.setStartBefore(last.lastChild);
      return range;
    }
    range.selectNodeContents(last);
  } else range.selectNodeContents(root);
  range.collapse(false);
  return range;
}

export function selectRange(range: Range) {
  const selection = window.getSelection()!;
  selection.removeAllRanges();
  selection.addRange(range);
}

/**
 * The caret at the count: in the first text node whose characters reach it, so a count on
 * the border of two nodes stays at the end of the first; past the last node, at the end.
 */
export function placeCaret(root: HTMLElement, count: number) {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  let passed = 0;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const length = node.nodeValue!.length;
    if (count <= passed + length) {
      const range = document.createRange();
      range.setStart(node, count - passed);
      range.collapse(true);
      selectRange(range);
      return;
    }
    passed += length;
  }
  selectRange(endOf(root));
}

const LINE_CLASS = "editor-line";

/** The lines as blocks of the editor, an empty one held open by a line break. */
function lineBlocks(lines: string[]): DocumentFragment {
  const template = document.createElement("template");
  template.innerHTML = lines.map((line) => `<div class="${LINE_CLASS}">${line || "<br>"}</div>`).join("");
  return template.content;
}

/** Whether the element holds exactly the blocks of the lines it was last given. */
function holdsLines(root: HTMLElement, shown: readonly string[]): boolean {
  if (root.childNodes.length !== shown.length) return false;
  for (let child = root.firstChild; child; child = child.nextSibling) {
    if (!(child instanceof HTMLElement) || child.className !== LINE_CLASS) return false;
  }
  return true;
}

/**
 * Shows the markup of each line as a block of its own. Given the lines it showed last, only
 * the blocks between the first and the last line that changed are replaced, so a long text
 * that changed in one line costs one line; the user's edits (which change the text of their
 * line, or the blocks) are replaced with it. Off screen, the browser lays out no block.
 */
export function showLines(root: HTMLElement, lines: string[], shown: readonly string[] | null) {
  if (!shown || !holdsLines(root, shown)) {
    root.replaceChildren(lineBlocks(lines));
    return;
  }
  let start = 0;
  const common = Math.min(lines.length, shown.length);
  while (start < common && lines[start] === shown[start]) start++;
  let end = 0;
  while (end < common - start && lines[lines.length - 1 - end] === shown[shown.length - 1 - end]) end++;
  const changed = document.createRange();
  changed.setStart(root, start);
  changed.setEnd(root, shown.length - end);
  changed.deleteContents();
  changed.insertNode(lineBlocks(lines.slice(start, lines.length - end)));
}
