"""Imports the quv package installed under a prefix (PYTHONPATH names its site-packages
folder, given again as the argument) and calls the native module once."""
import os
import sys

site_packages = os.path.realpath(sys.argv[1])

import quv
import quv._native as native

for module in (quv, native):
    where = os.path.realpath(module.__file__)
    if os.path.commonpath([where, site_packages]) != site_packages:
        sys.exit(f"{module.__name__} was imported from {where}, not from {site_packages}")
output = native.parse_json("# Title")
if '"irVersion":"1.0"' not in output:
    sys.exit(f"unexpected parse output: {output}")
print(f"quv._native from {os.path.dirname(native.__file__)}")
