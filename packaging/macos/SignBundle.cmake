# Signs the installed Lumivale.app (run by install(SCRIPT) after Qt's deployment step). The helper
# and the frameworks and plugins are signed one by one before the bundle, so that each carries its
# own signature; --deep then covers anything left. LUMIVALE_CODESIGN_IDENTITY: empty for ad hoc.
set(app "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/Lumivale.app")
if(NOT IS_DIRECTORY "${app}")
  message(FATAL_ERROR "No bundle to sign at ${app}")
endif()

if(LUMIVALE_CODESIGN_IDENTITY)
  set(sign codesign --force --timestamp --options runtime -s "${LUMIVALE_CODESIGN_IDENTITY}")
else()
  set(sign codesign --force -s -)
endif()

file(GLOB inner LIST_DIRECTORIES true
  "${app}/Contents/Helpers/*"
  "${app}/Contents/Frameworks/*"
  "${app}/Contents/PlugIns/*/*")
file(GLOB_RECURSE qml_plugins "${app}/Contents/Resources/qml/*.dylib")
foreach(code IN LISTS inner qml_plugins)
  execute_process(COMMAND ${sign} "${code}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
execute_process(COMMAND ${sign} --deep "${app}" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND codesign --verify --deep --strict "${app}" COMMAND_ERROR_IS_FATAL ANY)
