# Install layout: programs in bin/, the private shared libraries in lib/kelvra/ (found
# through the programs' run path), bundled resources in share/kelvra/ (where the bundle
# information looks), and the desktop entry, MIME package and icons where the desktop
# finds them. Each target folder adds its own programs.

set(KELVRA_INSTALL_BINDIR bin)
set(KELVRA_INSTALL_LIBDIR lib/kelvra)
set(KELVRA_INSTALL_DATADIR share)
# Programs find the libraries relative to themselves: lib/kelvra/ installed, lib/ in the
# build tree. A run path that installing rewrites in place is built with empty entries
# to leave room for the new one, and the loader reads an empty entry as the current
# folder; so the installed programs and libraries are built with their installed run
# path (BUILD_WITH_INSTALL_RPATH), which serves in the build tree as well.
set(CMAKE_INSTALL_RPATH "$ORIGIN/../${KELVRA_INSTALL_LIBDIR}:$ORIGIN/../lib")

set(KELVRA_RESOURCES ${PROJECT_SOURCE_DIR}/Kelvra/resources)
install(DIRECTORY ${KELVRA_RESOURCES}/ DESTINATION ${KELVRA_INSTALL_DATADIR}/kelvra
        PATTERN desktop EXCLUDE PATTERN mime EXCLUDE PATTERN icons EXCLUDE)
install(FILES ${KELVRA_RESOURCES}/desktop/kelvra.desktop DESTINATION ${KELVRA_INSTALL_DATADIR}/applications)
install(FILES ${KELVRA_RESOURCES}/mime/kelvra.xml DESTINATION ${KELVRA_INSTALL_DATADIR}/mime/packages)
install(DIRECTORY ${KELVRA_RESOURCES}/icons/ DESTINATION ${KELVRA_INSTALL_DATADIR}/icons)
