"""Reading back the text tables kitsh prints (title, header block, rows)."""

from typing import List


def table_rows(output: str, columns: int) -> List[List[str]]:
    """The first table of `columns` columns in `output`: its headers, then
    its rows, each a list of stripped cells. A header that wraps over several
    lines is joined back with blanks; a row is one line."""
    blocks: List[List[List[str]]] = [[]]
    for line in output.splitlines():
        if not line.startswith("|"):
            continue
        if set(line) <= set("|=-"):
            blocks.append([])
        else:
            blocks[-1].append([cell.strip() for cell in line.strip("|").split("|")])

    def fits(block):
        return all(len(cells) == columns for cells in block)

    for i, block in enumerate(blocks):
        if block and fits(block):
            headers = [" ".join(part for part in parts if part) for parts in zip(*block)]
            rows = blocks[i + 1] if i + 1 < len(blocks) and fits(blocks[i + 1]) else []
            return [headers] + rows
    return []
