# Values for a desktop entry (.desktop file), used by the install rules at install time.

# Exec: the program as one quoted argument. Inside the quotes ", `, $ and \ take a backslash;
# then every backslash is doubled again for the entry's string escapes, and % is doubled.
function(launcher_desktop_exec out program)
  string(REPLACE "\\" "\\\\" value "${program}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "`" "\\`" value "${value}")
  string(REPLACE "$" "\\$" value "${value}")
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "%" "%%" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

# A plain string value (Path): only the backslash escape applies.
function(launcher_desktop_string out text)
  string(REPLACE "\\" "\\\\" value "${text}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
