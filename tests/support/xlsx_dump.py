#!/usr/bin/env python3
"""Writes what a spreadsheet program would find in a workbook's first sheet,
one fact a line, tab-separated, for the tests to check:

  sheet NAME
  warning TEXT                       (anything the reader complained of)
  cell ROW COLUMN KIND VALUE FORMAT BOLD ALIGN   (rows and columns from 1;
                                      KIND n number, d date, s text)
  width COLUMN WIDTH
  freeze CELL
  titles ROWS                        (the rows printed atop every page)
  breaks ROW,ROW,...                 (a page break after each of these rows)
  page ORIENTATION PAPER SCALE FIT_TO_PAGE
"""
import sys
import warnings

import openpyxl
from openpyxl.utils import get_column_letter


def main(path):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        book = openpyxl.load_workbook(path)
    sheet = book.worksheets[0]
    out = [f"sheet\t{sheet.title}"]
    out += [f"warning\t{w.message}" for w in caught]
    for row in sheet.iter_rows():
        for cell in row:
            if cell.value is None:
                continue
            kind = "d" if cell.is_date else "n" if isinstance(cell.value, (int, float)) else "s"
            value = cell.value.date().isoformat() if kind == "d" else repr(cell.value) if kind == "n" else cell.value
            out.append("\t".join(["cell", str(cell.row), str(cell.column), kind, value, cell.number_format,
                                  "1" if cell.font.b else "0", cell.alignment.horizontal or ""]))
    for column in range(1, sheet.max_column + 1):
        out.append(f"width\t{column}\t{sheet.column_dimensions[get_column_letter(column)].width}")
    out.append(f"freeze\t{sheet.freeze_panes or ''}")
    out.append(f"titles\t{sheet.print_title_rows or ''}")
    out.append("breaks\t" + ",".join(str(b.id) for b in sheet.row_breaks.brk))
    setup = sheet.page_setup
    fit = sheet.sheet_properties.pageSetUpPr.fitToPage if sheet.sheet_properties.pageSetUpPr else False
    out.append(f"page\t{setup.orientation}\t{setup.paperSize}\t{setup.scale}\t{bool(fit)}")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
