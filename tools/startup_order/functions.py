"""Prints the functions of one object that a callgrind count file saw run
(mangled, one per line). Sorted by name, so a new recording differs from the
last only where start-up did, and a class's functions stay together."""
import os
import re
import sys

counts, program = sys.argv[1], os.path.realpath(sys.argv[2])
# callgrind names each object and function once in full and later by its number.
named = {'ob': {}, 'fn': {}}
# Callees (cob=, cfn=) share the numbering of objects and functions.
entry = re.compile(r'^c?(ob|fn)=(?:\((\d+)\))? ?(.*)$')
current_object = None
seen = set()
for line in open(counts, errors='replace'):
    match = entry.match(line.rstrip('\n'))
    if not match:
        continue
    kind, number, name = match.groups()
    if number is not None:
        if name:
            named[kind][number] = name
        name = named[kind][number]
    if line.startswith('c'):
        continue
    if kind == 'ob':
        current_object = os.path.realpath(name)
        continue
    # Symbols only: "0x..." is code without one, and recursion adds "'2".
    name = re.sub(r"'\d+$", '', name)
    if current_object != program or name.startswith(('0x', '(')) or name in seen:
        continue
    seen.add(name)
for name in sorted(seen):
    print(name)
