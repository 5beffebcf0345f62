#!/usr/bin/env python3
"""Static checks of a built Dwellin.sys, read from its PE tables and its
disassembly.

usage: check_sys.py <file.sys> <i686|x86_64> <allowed-imports.txt> <objdump>
       check_sys.py --probe <object> <i686|x86_64> <objdump>

The file must be a native-subsystem image for the architecture whose
entry point is DriverEntry, whose header checksum is right, that has
relocations, no TLS (no global constructors of any runtime), no debug
sections, no exports,
and that imports only the allowed names of ntoskrnl.exe, HAL.dll and
USBD.SYS, by name. The x86_64 image carries unwind data for every function
(an exception directory whose entries are sorted, lie in code and cover
each function of the symbol table but the import thunks): the 64-bit
kernel unwinds a driver's stack with it.

Its code touches no floating-point or SIMD register that the kernel does
not save for a driver: no x87 or MMX instruction in either image, and no
SSE (or AVX) instruction in the i686 one. The x86_64 kernel saves the
volatile XMM registers itself, so SSE stays allowed there.

--probe runs the instruction scan over an object file that holds one
instruction of each kind and checks that the scan finds exactly the kinds
that are forbidden for the architecture, so that the image check cannot
pass only because it no longer understands the disassembler's output.
"""
import re
import struct
import subprocess
import sys

# Instruction prefixes that objdump prints before the mnemonic.
PREFIX = re.compile(r"^(lock|rep|repe|repz|repne|repnz|data16|data32|addr16|addr32|"
                    r"cs|ds|es|fs|gs|ss|notrack|bnd|xacquire|xrelease|rex(\.\w+)?|\{\w+\})$")
X87_REGISTER = re.compile(r"%st\b")
MMX_REGISTER = re.compile(r"%mm\d")
SSE_REGISTER = re.compile(r"%[xyz]mm\d|%k[0-7]\b")
# Instructions that reach the state without naming one of its registers.
X87_MNEMONICS = {"wait", "fwait"}  # and every mnemonic beginning with f
MMX_MNEMONICS = {"emms"}
SSE_MNEMONICS = {"ldmxcsr", "stmxcsr", "vldmxcsr", "vstmxcsr", "vzeroupper", "vzeroall",
                 "xsave", "xsave64", "xsaveopt", "xsaveopt64", "xsavec", "xsavec64",
                 "xsaves", "xsaves64", "xrstor", "xrstor64", "xrstors", "xrstors64"}
FORBIDDEN = {"i686": ("x87", "MMX", "SSE"), "x86_64": ("x87", "MMX")}


def instruction_kind(mnemonic, operands):
    """'x87', 'MMX', 'SSE' or None for one disassembled instruction."""
    if mnemonic.startswith("f") or mnemonic in X87_MNEMONICS or X87_REGISTER.search(operands):
        return "x87"
    if mnemonic in MMX_MNEMONICS or MMX_REGISTER.search(operands):
        return "MMX"
    if mnemonic in SSE_MNEMONICS or SSE_REGISTER.search(operands):
        return "SSE"
    return None


def floating_point_instructions(path, objdump):
    """Every x87, MMX and SSE instruction in the code of `path`, as
    (kind, function, address, text), read from objdump's disassembly."""
    listing = subprocess.run([objdump, "-d", "-w", "--no-show-raw-insn", path],
                             capture_output=True, text=True, check=True).stdout
    found = []
    function = "?"
    instructions = 0
    for line in listing.splitlines():
        label = re.match(r"^[0-9a-f]+ <(.*)>:$", line)
        if label:
            function = label.group(1)
            continue
        code = re.match(r"^\s*([0-9a-f]+):\t(.*)$", line)
        if not code:
            continue
        words = code.group(2).split()
        while words and PREFIX.match(words[0]):
            words.pop(0)
        if not words:
            continue
        instructions += 1
        kind = instruction_kind(words[0], " ".join(words[1:]))
        if kind:
            found.append((kind, function, code.group(1), code.group(2).strip()))
    if instructions == 0:
        sys.exit(f"{path}: {objdump} disassembled no instructions")
    return found


def probe(path, arch, objdump):
    kinds = {kind for kind, *_ in floating_point_instructions(path, objdump)}
    flagged = {kind for kind in kinds if kind in FORBIDDEN[arch]}
    expected = set(FORBIDDEN[arch])
    if kinds != {"x87", "MMX", "SSE"} or flagged != expected:
        sys.exit(f"{path}: the scan found {sorted(kinds)} and would refuse {sorted(flagged)}; "
                 f"expected all three found and {sorted(expected)} refused on {arch}")
    print(f"{path}: the scan finds x87, MMX and SSE and refuses {sorted(expected)} on {arch}")

def unwind_errors(data, dirs, sections, offset, functions):
    """What keeps the 64-bit kernel from unwinding through the image: the
    exception directory is missing or unsound, or a function has no entry
    in it."""
    rva, size = dirs[3] if len(dirs) > 3 else (0, 0)
    if size == 0:
        return ["no exception directory: the 64-bit kernel cannot unwind through the driver"]
    if size % 12:
        return [f"exception directory of {size} bytes, not whole entries of 12"]
    code = [(va, va + vsize) for _, va, vsize, *_, flags in sections if flags & 0x20000000]
    errors = []
    entries = []
    at = offset(rva)
    for i in range(size // 12):
        begin, end, unwind = struct.unpack_from("<III", data, at + 12 * i)
        if not begin < end or not any(lo <= begin and end <= hi for lo, hi in code):
            errors.append(f"unwind entry {begin:#x}-{end:#x} outside the code")
        elif data[offset(unwind)] & 7 != 1:
            errors.append(f"unwind entry {begin:#x}-{end:#x}: no unwind information of version 1")
        if entries and begin < entries[-1][1]:
            errors.append(f"unwind entry {begin:#x} out of order or overlapping")
        entries.append((begin, end))
    for name, start in functions:
        # An import thunk, one jump through the import table, is a leaf.
        thunk = data[offset(start):offset(start) + 2] == b"\xff\x25"
        if not thunk and not any(begin <= start < end for begin, end in entries):
            errors.append(f"function {name} at {start:#x} has no unwind data")
    return errors


MACHINES = {"i686": 0x14C, "x86_64": 0x8664}
ENTRY = {"i686": "_DriverEntry@8", "x86_64": "DriverEntry"}


def pe_checksum(data, checksum_offset):
    total = 0
    length = len(data)
    padded = data + b"\0" * (length & 1)
    for i in range(0, len(padded), 2):
        if i == checksum_offset or i == checksum_offset + 2:
            continue
        total += padded[i] | (padded[i + 1] << 8)
        total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    return (total + length) & 0xFFFFFFFF


def main():
    if sys.argv[1] == "--probe":
        probe(*sys.argv[2:5])
        return
    path, arch, allowed_path, objdump = sys.argv[1:5]
    data = open(path, "rb").read()
    errors = []

    allowed = set()
    for line in open(allowed_path, encoding="utf-8"):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        a, module, name = line.split()
        if a in ("any", arch):
            allowed.add((module.lower(), name))

    if data[:2] != b"MZ":
        sys.exit(f"{path}: not an MZ image")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        sys.exit(f"{path}: no PE signature")
    machine, nsections, _, symptr, nsyms, optsize, characteristics = struct.unpack_from(
        "<HHIIIHH", data, pe + 4)
    opt = pe + 24
    magic = struct.unpack_from("<H", data, opt)[0]
    wide = magic == 0x20B
    entry_rva = struct.unpack_from("<I", data, opt + 16)[0]
    image_base = struct.unpack_from("<Q" if wide else "<I", data, opt + 24)[0]
    checksum_offset = opt + 64
    checksum = struct.unpack_from("<I", data, checksum_offset)[0]
    subsystem = struct.unpack_from("<H", data, opt + 68)[0]
    dirs_at = opt + (112 if wide else 96)
    ndirs = struct.unpack_from("<I", data, dirs_at - 4)[0]
    dirs = [struct.unpack_from("<II", data, dirs_at + 8 * i) for i in range(ndirs)]

    sections = []
    sec_at = opt + optsize
    for i in range(nsections):
        name, vsize, va, rawsize, rawptr = struct.unpack_from("<8sIIII", data, sec_at + 40 * i)
        flags = struct.unpack_from("<I", data, sec_at + 40 * i + 36)[0]
        sections.append((name.rstrip(b"\0").decode(), va, max(vsize, rawsize), rawptr, rawsize,
                         flags))

    def offset(rva):
        for _, va, size, rawptr, rawsize, _ in sections:
            if va <= rva < va + size and rva - va < rawsize:
                return rawptr + rva - va
        raise ValueError(f"RVA {rva:#x} outside the file")

    def cstring(rva):
        at = offset(rva)
        end = data.index(b"\0", at)
        return data[at:end].decode("ascii")

    if machine != MACHINES[arch]:
        errors.append(f"machine {machine:#x}, expected {MACHINES[arch]:#x}")
    if wide != (arch == "x86_64"):
        errors.append("optional header of the wrong width")
    if subsystem != 1:
        errors.append(f"subsystem {subsystem}, expected 1 (native)")
    if checksum == 0 or checksum != pe_checksum(data, checksum_offset):
        errors.append(f"header checksum {checksum:#x}, computed {pe_checksum(data, checksum_offset):#x}")
    if characteristics & 0x2000:
        errors.append("image marked as a DLL")
    if len(dirs) > 5 and dirs[5][1] == 0:
        errors.append("no relocations: the kernel could not load it at another base")
    if len(dirs) > 9 and dirs[9][1] != 0:
        errors.append("TLS directory present")
    if dirs[0][1] != 0:
        errors.append("the driver exports names")
    for name, *_ in sections:
        if name in (".CRT", ".tls", ".ctors", ".dtors"):
            errors.append(f"section {name}: runtime start-up code or constructors")
        if name.startswith(".debug") or name.startswith("/"):
            errors.append(f"section {name}: debug information in the image")

    # The entry point is DriverEntry, found in the COFF symbol table, which
    # also names every function of the image.
    entry_name = ENTRY[arch]
    found = None
    functions = []
    if symptr and nsyms:
        strtab = symptr + 18 * nsyms
        i = 0
        while i < nsyms:
            at = symptr + 18 * i
            raw = data[at:at + 8]
            value, secnum, sym_type, _, naux = struct.unpack_from("<IhHBB", data, at + 8)
            if raw[:4] == b"\0\0\0\0":
                soff = struct.unpack_from("<I", raw, 4)[0]
                end = data.index(b"\0", strtab + soff)
                name = data[strtab + soff:end].decode("ascii", "replace")
            else:
                name = raw.rstrip(b"\0").decode("ascii", "replace")
            if secnum > 0 and (name == entry_name or sym_type == 0x20):
                rva = sections[secnum - 1][1] + value
                if rva > image_base:  # some linkers store virtual addresses
                    rva -= image_base
                if name == entry_name:
                    found = rva
                if sym_type == 0x20:
                    functions.append((name, rva))
            i += 1 + naux
    if found is None:
        errors.append(f"symbol {entry_name} not found")
    elif found != entry_rva:
        errors.append(f"entry point {entry_rva:#x} is not {entry_name} at {found:#x}")

    if arch == "x86_64":
        errors += unwind_errors(data, dirs, sections, offset, functions)

    # Imports: by name only, and only the allowed ones.
    imp_rva, imp_size = dirs[1]
    imports = []
    if imp_size:
        at = offset(imp_rva)
        while True:
            lookup, _, _, name_rva, thunk = struct.unpack_from("<IIIII", data, at)
            if name_rva == 0:
                break
            module = cstring(name_rva)
            table = offset(lookup or thunk)
            step = 8 if wide else 4
            while True:
                entry = struct.unpack_from("<Q" if wide else "<I", data, table)[0]
                if entry == 0:
                    break
                if entry >> (63 if wide else 31):
                    errors.append(f"{module}: import by ordinal {entry & 0xFFFF}")
                else:
                    imports.append((module, cstring((entry & 0x7FFFFFFF) + 2)))
                table += step
            at += 20
    modules = {m.lower() for m, _ in imports}
    for module in modules - {"ntoskrnl.exe", "hal.dll", "usbd.sys"}:
        errors.append(f"import from {module}")
    for module, name in imports:
        if (module.lower(), name) not in allowed:
            errors.append(f"import {module}!{name} is not among the allowed")
    if ("ntoskrnl.exe", "IoIsWdmVersionAvailable") not in {(m.lower(), n) for m, n in imports}:
        errors.append("IoIsWdmVersionAvailable not imported")

    # Floating-point and SIMD state the kernel does not save for a driver.
    refused = [f for f in floating_point_instructions(path, objdump) if f[0] in FORBIDDEN[arch]]
    for kind, function, address, text in refused[:20]:
        errors.append(f"{kind} instruction in {function} at {address}: {text}")
    if refused:
        functions = sorted({function for _, function, *_ in refused})
        errors.append(f"{len(refused)} floating-point or SIMD instructions in "
                      f"{len(functions)} functions: {', '.join(functions)}")

    for e in errors:
        print(f"{path}: {e}")
    print(f"{path}: {arch}, {len(imports)} imports from {sorted(modules)}, "
          f"entry {entry_rva:#x}, checksum {checksum:#x}")
    sys.exit(1 if errors else 0)


if __name__ == "__main__":
    main()
