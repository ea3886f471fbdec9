"""Prints the program's read-only data symbols (mangled, one per line) that lie
on the pages read_only_pages.c saw read, sorted by name. A page holds several
symbols, so the list holds some that were not read; placed together the next
recording narrows it. Resource file contents are left where they are: every
resource file of the program names its contents alike, and only a few are read
at start."""
import subprocess
import sys

pages_file, program, first = sys.argv[1], sys.argv[2], int(sys.argv[3], 16)
last = int(sys.argv[4], 16)
page = 4096
start = first & ~(page - 1)
read = {int(line, 16) for line in open(pages_file) if line.strip()}
names = set()
symbols = subprocess.run(['nm', '--size-sort', '-S', program], capture_output=True, text=True, check=True)
for line in symbols.stdout.splitlines():
    fields = line.split()
    if len(fields) != 4 or fields[2] not in 'rRvV':
        continue
    address, size, name = int(fields[0], 16), int(fields[1], 16), fields[3]
    if not first <= address < last or name.endswith('qt_resource_data'):
        continue
    offsets = range((address - start) & ~(page - 1), address + max(size, 1) - start, page)
    if any(offset in read for offset in offsets):
        names.add(name)
for name in sorted(names):
    print(name)
