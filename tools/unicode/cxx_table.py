"""Writes a generated C++ source holding one array of code-point pairs, for the generators here."""


def write_pair_table(output, comment, header, table, size, pairs, per_row):
    """output: the .cpp path; comment: its head comment lines (without "// "); header: the
    include that declares the table; table and size: the names of the array and its length;
    pairs: (first, second) code points, written as {0x...., 0x....}, per_row to a line."""
    lines = ["// " + line for line in comment]
    lines += [
        '#include "%s"' % header,
        "",
        "namespace launcher::core::detail {",
        "",
        "const %s[] = {" % table,
    ]
    row = []
    for first, second in pairs:
        row.append("{0x%04X, 0x%04X}," % (first, second))
        if len(row) == per_row:
            lines.append("    " + " ".join(row))
            row = []
    if row:
        lines.append("    " + " ".join(row))
    name = table.split()[-1]
    lines += [
        "};",
        "",
        "const size_t %s = sizeof(%s) / sizeof(%s[0]);" % (size, name, name),
        "",
        "}  // namespace launcher::core::detail",
        "",
    ]
    output.write_text("\n".join(lines), encoding="utf-8")
