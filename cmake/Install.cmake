# Install rules: the host module and the host's object and device libraries, the public headers
# (the host-facing headers and every project header they include), a CMake package
# configuration (find_package(Ivra) gives Ivra::Ivra) and a pkg-config file (ivra.pc).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(IVRA_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/ivra)
set(IVRA_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Ivra)

# The public headers: these roots and, transitively, every "..." include of the project they
# name. Paths stay relative to the source root, as the headers include each other that way.
# The exported API takes and answers these library types, so their headers are public too.
set(_ivra_public_roots host/IvraImageHandler.h host/IvraImage.h host/IvraFileFacts.h
                       host/IvraSessionSettings.h host/IvraFrameSave.h
                       platform/pelk/objects/PelkText.h
                       core/platform/ProgressMonitorInterface.h core/images/Image.h core/models/DataModel.h
                       codecs/framework/contracts/CompressedBlockInterfaces.h)
# A root that moved must not drop out of the install unnoticed.
foreach(_h ${_ivra_public_roots})
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${_h})
    message(FATAL_ERROR "public header ${_h} does not exist")
  endif()
endforeach()
set(_ivra_headers)
set(_ivra_pending ${_ivra_public_roots})
while(_ivra_pending)
  list(POP_FRONT _ivra_pending _h)
  if(_h IN_LIST _ivra_headers OR NOT EXISTS ${PROJECT_SOURCE_DIR}/${_h})
    continue()
  endif()
  list(APPEND _ivra_headers ${_h})
  file(STRINGS ${PROJECT_SOURCE_DIR}/${_h} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(_line ${_lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" _inc "${_line}")
    list(APPEND _ivra_pending ${_inc})
  endforeach()
endwhile()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_ivra_public_roots})
foreach(_h ${_ivra_headers})
  get_filename_component(_dir ${_h} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${_h} DESTINATION ${IVRA_INSTALL_INCLUDEDIR}/${_dir} COMPONENT Development)
endforeach()

set(_ivra_libraries PelkIvraIntegration-2_5 PelkDevices-2_5 PelkObjects-2_5)
foreach(_t ${_ivra_libraries})
  # The build tree's include folder is the source root; installed, the headers' own folder.
  get_target_property(_inc ${_t} INTERFACE_INCLUDE_DIRECTORIES)
  if(_inc)
    list(TRANSFORM _inc PREPEND "$<BUILD_INTERFACE:")
    list(TRANSFORM _inc APPEND ">")
    set_target_properties(${_t} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_inc}")
  endif()
  target_include_directories(${_t} INTERFACE $<INSTALL_INTERFACE:${IVRA_INSTALL_INCLUDEDIR}>)
  # The libraries find each other beside themselves; the SONAME carries the module's version.
  set_target_properties(${_t} PROPERTIES INSTALL_RPATH "$ORIGIN" VERSION ${PROJECT_VERSION}
                                         SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
endforeach()
target_compile_features(PelkIvraIntegration-2_5 INTERFACE cxx_std_20)
set_target_properties(ivra PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")

install(TARGETS ${_ivra_libraries} EXPORT IvraTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
install(TARGETS ivra RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
install(EXPORT IvraTargets NAMESPACE Ivra:: DESTINATION ${IVRA_INSTALL_CMAKEDIR} COMPONENT Development)

file(WRITE ${CMAKE_BINARY_DIR}/install/IvraConfig.cmake.in [=[
@PACKAGE_INIT@
# find_package(Ivra) gives Ivra::Ivra: the host module with its object and device libraries.
include("${CMAKE_CURRENT_LIST_DIR}/IvraTargets.cmake")
if(NOT TARGET Ivra::Ivra)
  add_library(Ivra::Ivra INTERFACE IMPORTED)
  set_target_properties(Ivra::Ivra PROPERTIES INTERFACE_LINK_LIBRARIES Ivra::PelkIvraIntegration-2_5)
endif()
check_required_components(Ivra)
]=])
configure_package_config_file(${CMAKE_BINARY_DIR}/install/IvraConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/install/IvraConfig.cmake
                              INSTALL_DESTINATION ${IVRA_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/install/IvraConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/install/IvraConfig.cmake ${CMAKE_BINARY_DIR}/install/IvraConfigVersion.cmake
        DESTINATION ${IVRA_INSTALL_CMAKEDIR} COMPONENT Development)

# Relocatable: the prefix is found from the file's own folder, so --prefix at install time holds.
file(WRITE ${CMAKE_BINARY_DIR}/install/ivra.pc
"prefix=\${pcfiledir}/../..
libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}
includedir=\${prefix}/${IVRA_INSTALL_INCLUDEDIR}

Name: ivra
Description: Ivra imaging module (host layer Pelk::Devices::IvraImageHandler)
Version: ${PROJECT_VERSION}
Cflags: -I\${includedir} -std=c++20
Libs: -L\${libdir} -Wl,-rpath,\${libdir} -lPelkIvraIntegration-2_5 -lPelkDevices-2_5 -lPelkObjects-2_5
")
install(FILES ${CMAKE_BINARY_DIR}/install/ivra.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)
