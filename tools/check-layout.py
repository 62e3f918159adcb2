#!/usr/bin/env python3
"""Checks the include rules the README's layout table states.

Each rule names the folders a folder's sources may include from; quoted
includes name their file by its path from the top of the tree (the cabinet
library's public headers from cab/include/; a test's helpers from tests/ or
its own folder). The core includes no header of
the operating system or of a library outside the standard one, but zlib in
the cabinet writer. Prints every break of a rule and exits 1 if there is one.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SOURCES = ('.h', '.cpp')
QUOTED = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
ANGLED = re.compile(r'^\s*#\s*include\s+<([^>]+)>', re.M)

# Folder -> the folders its quoted includes may name ("platform/*": only the
# interfaces at the top of platform/). The first match wins.
RULES = [
    ('platform/posix/', ['platform/', 'base/', 'resources/']),
    ('platform/win/', ['platform/', 'base/', 'resources/']),
    ('platform/', ['platform/*']),
    ('base/', ['base/', 'platform/*']),
    ('resources/', ['resources/', 'base/']),
    ('cab/', ['cab/']),
]
CORE = ['base/', 'resources/', 'ui/', 'device/', 'catalogue/', 'download/', 'app/', 'cab/']
# Who may include app/.
APP_USERS = ['app/', 'programs/', 'simulated/appmanager/', 'tests/', 'fuzz/', 'bench/']
# Standard headers are C++ and C library headers without a folder; these
# are of the operating system or another library.
NOT_STANDARD = re.compile(r'^(windows|winsock|wininet|commctrl|objbase|ole2|shellapi|shlobj|'
                          r'unistd|fcntl|dirent|poll|signal|termios|dlfcn|pthread|pwd|grp|'
                          r'spawn|zlib|curses|ncurses|curl|sys|arpa|netinet|gtest|benchmark)\b')


def included_file(name, is_test):
    bases = [ROOT, ROOT / 'cab' / 'include'] + ([ROOT / 'tests'] if is_test else [])
    for base in bases:
        if (base / name).is_file():
            return True
    return False


def may_include(folder, name):
    if folder.endswith('/*'):
        return name.startswith(folder[:-1]) and '/' not in name[len(folder) - 1:]
    return name.startswith(folder)


def main():
    problems = []
    for path in sorted(ROOT.rglob('*')):
        rel = path.relative_to(ROOT).as_posix()
        if path.suffix not in SOURCES or rel.startswith(('build', '.git')):
            continue
        text = path.read_text(encoding='utf-8', errors='replace')
        is_test = rel.startswith(('tests/', 'fuzz/', 'bench/'))
        for name in QUOTED.findall(text):
            own_folder = (path.parent / name).is_file()
            if '/' not in name and not (is_test and own_folder):
                problems.append(f'{rel}: "{name}" is not named by its path from the top')
                continue
            if not own_folder and not included_file(name, is_test):
                problems.append(f'{rel}: "{name}" names no file of the tree')
            allowed = next((folders for folder, folders in RULES if rel.startswith(folder)), None)
            if allowed is not None and '/' in name and not any(may_include(f, name) for f in allowed):
                problems.append(f'{rel}: includes "{name}", outside {", ".join(allowed)}')
            if name.startswith('app/') and not rel.startswith(tuple(APP_USERS)):
                problems.append(f'{rel}: includes "{name}" of the run')
        if rel.startswith(tuple(CORE)):
            for name in ANGLED.findall(text):
                if NOT_STANDARD.match(name) and not (rel.startswith('cab/') and name == 'zlib.h'):
                    problems.append(f'{rel}: the core includes <{name}>')
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
