# Zubi's Windows installer, Zubi-<version>-setup.exe, made by CPack with NSIS (makensis):
# `cpack` in the Windows build folder. It installs for the current user without
# administrator rights. The NSIS script is ours (NSIS.template.in beside this file), found
# by CPack before its own through CMAKE_MODULE_PATH.
install(TARGETS zubi RUNTIME DESTINATION .)

set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME "Zubi")
set(CPACK_PACKAGE_VENDOR "Zubi")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Zubi, o pato de desktop")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Zubi")
set(CPACK_PACKAGE_FILE_NAME "Zubi-${PROJECT_VERSION}-setup")
set(CPACK_NSIS_DISPLAY_NAME "Zubi")
set(CPACK_NSIS_PACKAGE_NAME "Zubi")
# The build keeps its debugging symbols; the installed program goes without.
set(CPACK_STRIP_FILES TRUE)
# The duck icon packed for zubi.exe (packaging/windows), when the build has it.
set(ZUBI_INSTALLER_ICON ${CMAKE_BINARY_DIR}/packaging/windows/zubi.ico)
set(CPACK_NSIS_MUI_ICON ${ZUBI_INSTALLER_ICON})
set(CPACK_NSIS_MUI_UNIICON ${ZUBI_INSTALLER_ICON})
list(PREPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})
include(CPack)
