# Run at install time (install(CODE) includes it), when CMAKE_INSTALL_PREFIX is the prefix the
# files go to, also one given as `cmake --install --prefix`. Writes the desktop file with an
# Exec= that starts the installed executable by its full path, quoted as the desktop entry rules
# ask: KWin finds a program's desktop file by that path, and lets only the program it names
# take its own screenshot (X-KDE-DBUS-Restricted-Interfaces).
#
# In: DUSKELL_BINDIR, DUSKELL_APPLICATIONSDIR (relative to the prefix, or absolute),
#     DUSKELL_DESKTOP_TEMPLATE, DUSKELL_DESKTOP_OUTPUT.

function(duskell_full_path relative out)
    if(IS_ABSOLUTE "${relative}")
        set(full "${relative}")
    else()
        set(full "${CMAKE_INSTALL_PREFIX}/${relative}")
    endif()
    string(REGEX REPLACE "/+" "/" full "${full}")
    string(REGEX REPLACE "(.)/$" "\\1" full "${full}")
    set(${out} "${full}" PARENT_SCOPE)
endfunction()

duskell_full_path("${DUSKELL_BINDIR}" bindir)
duskell_full_path("${DUSKELL_APPLICATIONSDIR}" applicationsdir)

set(program "${bindir}/duskell")
if(program MATCHES "[^A-Za-z0-9/._+-]")
    # A quoted argument: ", `, $ and \ escaped with a backslash; then every backslash
    # doubled, as the value of a string key; and % doubled, as Exec= field codes ask.
    string(REPLACE "\\" "\\\\" program "${program}")
    string(REPLACE "\"" "\\\"" program "${program}")
    string(REPLACE "`" "\\`" program "${program}")
    string(REPLACE "$" "\\$" program "${program}")
    set(program "\"${program}\"")
    string(REPLACE "\\" "\\\\" program "${program}")
    string(REPLACE "%" "%%" program "${program}")
endif()
set(DUSKELL_EXEC "${program}")

# One generated file per destination, so that installs running at the same time into other
# prefixes or DESTDIRs never hand each other their desktop file.
string(MD5 destination "$ENV{DESTDIR}|${applicationsdir}")
get_filename_component(name "${DUSKELL_DESKTOP_OUTPUT}" NAME)
set(generated "${DUSKELL_DESKTOP_OUTPUT}-${destination}")
configure_file("${DUSKELL_DESKTOP_TEMPLATE}" "${generated}" @ONLY)
file(INSTALL DESTINATION "${applicationsdir}" TYPE FILE FILES "${generated}" RENAME "${name}")
file(REMOVE "${generated}")
