#!/usr/bin/env python3
"""Checks that each layer of src/ includes only its own headers and those of the layers below it.

The layers share one include root, so the compiler would accept a header of a layer above; this
refuses it. Usage: check-layers.py SOURCE_ROOT (the folder holding calibration/, displays/, ...).
Exits 1 and names every include that points the wrong way.
"""
import pathlib
import re
import sys

# What each layer may include, besides the system's and Qt's headers.
ALLOWED = {
    "calibration": {"calibration"},
    "displays": {"displays", "calibration"},
    "model": {"model", "displays", "calibration"},
    "platform": {"platform", "displays", "calibration"},
    "ui": {"ui", "model", "platform", "displays", "calibration"},
    "app": {"app", "ui", "model", "platform", "displays", "calibration"},
}
INCLUDE = re.compile(r'^\s*#\s*(?:include|import)\s*"([^"/]+)/')


def main() -> int:
    root = pathlib.Path(sys.argv[1])
    wrong = []
    checked = 0
    for layer, allowed in ALLOWED.items():
        for path in sorted((root / layer).rglob("*")):
            if path.suffix not in {".h", ".cpp", ".mm"}:
                continue
            checked += 1
            for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
                match = INCLUDE.match(line)
                if match and match.group(1) in ALLOWED and match.group(1) not in allowed:
                    wrong.append(f"{path.relative_to(root)}:{number}: {layer} includes {match.group(1)}: {line.strip()}")
    for line in wrong:
        print(line)
    print(f"{checked} files checked, {len(wrong)} wrong-way includes")
    return 1 if wrong or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
