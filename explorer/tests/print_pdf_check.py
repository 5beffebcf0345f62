#!/usr/bin/env python3
"""The device list that the explorer's forms printed on the tests' PDF
printer (scripts/pdf-printer), read back on the host with poppler's tools:
one document titled as the print job, 51 names on two portrait pages (50 a
page). Exit 77 (skipped) when no PDF printer ran.

    print_pdf_check.py <the printer's PDF folder>

The printed words themselves cannot be read back from these PDFs: wine's
PostScript driver sends the TrueType font that stands in for the form's font
by glyph number, so the PDF keeps no character map and pdftotext finds no
text. Their order and page breaks are checked through the metafile in the
forms test."""
import glob
import os
import subprocess
import sys
import time

folder = sys.argv[1]
if not os.environ.get("CUPS_SERVER") or not os.path.isdir(folder):
    print("no PDF printer ran")
    sys.exit(77)


def newest():
    found = sorted(glob.glob(os.path.join(folder, "Ravelin*.pdf")), key=os.path.getmtime)
    return found[-1] if found else None


def info(path):
    out = subprocess.run(["pdfinfo", path], capture_output=True, text=True)
    if out.returncode != 0:
        return None
    return dict(line.split(":", 1) for line in out.stdout.splitlines() if ":" in line)


# The printer writes the PDF after the job left the program: wait until one
# is whole.
deadline = time.time() + 90
fields = None
while time.time() < deadline:
    pdf = newest()
    fields = info(pdf) if pdf else None
    if fields:
        break
    time.sleep(0.5)
if not fields:
    sys.exit(f"no PDF of the printed list in {folder}")

failures = []
title = fields.get("Title", "").strip()
pages = fields.get("Pages", "").strip()
size = fields.get("Page size", "").split()
print(f"{pdf}: title {title!r}, {pages} pages, page size {' '.join(size)}")
if title != "Ravelin [File List]":
    failures.append(f"title {title!r}")
if pages != "2":
    failures.append(f"{pages} pages for 51 names")
if len(size) < 3 or float(size[0]) >= float(size[2]):
    failures.append("not portrait")
text = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True, text=True).stdout
print(f"pdftotext finds {len(text.split())} words")
for path in glob.glob(os.path.join(folder, "Ravelin*.pdf")):
    os.remove(path)
for f in failures:
    print("FAILED:", f)
sys.exit(1 if failures else 0)
