# Included by the install rules (mdwk_install_configured): configures MDWK_TEMPLATE into
# MDWK_OUTPUT, a path under the installation's root, with that root as @MDWK_ROOT@ ("" for "/").
string(REGEX REPLACE "/+$" "" MDWK_ROOT "${CMAKE_INSTALL_PREFIX}")
set(destination "$ENV{DESTDIR}${MDWK_ROOT}/${MDWK_OUTPUT}")
message(STATUS "Installing: ${destination}")
configure_file("${MDWK_TEMPLATE}" "${destination}" @ONLY)
file(CHMOD "${destination}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
