# The libraries the readers of other formats build on, as three targets:
#   poiwerk::expat    Expat, the XML parser (GPX, KML)
#   poiwerk::zlib     zlib, for inflating (KMZ)
#   poiwerk::minizip  minizip's unzip and zip, the ZIP directory (KMZ)
# On Linux they are Debian's libexpat1-dev, zlib1g-dev and libminizip-dev
# (bash scripts/install-deps.sh run installs them). In the Windows cross
# build zlib is Debian's libz-mingw-w64-dev, and Expat and minizip are the
# static builds of scripts/build-windows-deps.sh, whose folder comes in
# CMAKE_PREFIX_PATH beside the static Qt's. Every one links statically there.

if(CMAKE_CROSSCOMPILING)
  # The toolchain file keeps library and header searches inside the MinGW-w64
  # root; the folders of CMAKE_PREFIX_PATH are looked at as they stand.
  set(poiwerk_deps_hints "")
  foreach(prefix IN LISTS CMAKE_PREFIX_PATH)
    list(APPEND poiwerk_deps_hints "${prefix}")
  endforeach()
  # A build folder configured before with another folder of them (another
  # version) looks again instead of keeping what it found there.
  foreach(found EXPAT_INCLUDE_DIR EXPAT_LIBRARY POIWERK_MINIZIP_INCLUDE_DIR POIWERK_MINIZIP_LIBRARY)
    if(${found})
      set(inside FALSE)
      foreach(prefix IN LISTS poiwerk_deps_hints)
        cmake_path(IS_PREFIX prefix "${${found}}" NORMALIZE is_inside)
        if(is_inside)
          set(inside TRUE)
        endif()
      endforeach()
      if(NOT inside)
        unset(${found} CACHE)
      endif()
    endif()
  endforeach()
  set(poiwerk_deps_search PATHS ${poiwerk_deps_hints} NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
  find_path(EXPAT_INCLUDE_DIR expat.h PATH_SUFFIXES include ${poiwerk_deps_search})
  find_library(EXPAT_LIBRARY NAMES libexpat.a PATH_SUFFIXES lib ${poiwerk_deps_search})
  find_path(POIWERK_MINIZIP_INCLUDE_DIR unzip.h PATH_SUFFIXES include/minizip ${poiwerk_deps_search})
  find_library(POIWERK_MINIZIP_LIBRARY NAMES libminizip.a PATH_SUFFIXES lib ${poiwerk_deps_search})
  # zlib's static library, not its import library (libz.dll.a), so that no
  # zlib1.dll is needed.
  find_library(ZLIB_LIBRARY NAMES libz.a)
  if(NOT EXPAT_INCLUDE_DIR OR NOT EXPAT_LIBRARY OR NOT POIWERK_MINIZIP_INCLUDE_DIR OR NOT POIWERK_MINIZIP_LIBRARY)
    message(FATAL_ERROR "The static Expat and minizip for Windows are not found: pass the folder that "
                        "scripts/build-windows-deps.sh prints in CMAKE_PREFIX_PATH")
  endif()
endif()

find_package(EXPAT REQUIRED)
find_package(ZLIB REQUIRED)
if(NOT CMAKE_CROSSCOMPILING)
  # Debian's minizip.pc names the folder of its headers (/usr/include/minizip)
  # and the library.
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(POIWERK_MINIZIP_PC QUIET minizip)
  endif()
  find_path(POIWERK_MINIZIP_INCLUDE_DIR unzip.h HINTS ${POIWERK_MINIZIP_PC_INCLUDE_DIRS}
            PATH_SUFFIXES minizip)
  find_library(POIWERK_MINIZIP_LIBRARY NAMES minizip HINTS ${POIWERK_MINIZIP_PC_LIBRARY_DIRS})
endif()
if(NOT POIWERK_MINIZIP_INCLUDE_DIR OR NOT POIWERK_MINIZIP_LIBRARY)
  message(FATAL_ERROR "minizip not found (Debian: libminizip-dev)")
endif()
message(STATUS "Expat ${EXPAT_VERSION_STRING}: ${EXPAT_LIBRARY}; zlib ${ZLIB_VERSION_STRING}: "
               "${ZLIB_LIBRARIES}; minizip: ${POIWERK_MINIZIP_LIBRARY}")

add_library(poiwerk::expat INTERFACE IMPORTED)
target_link_libraries(poiwerk::expat INTERFACE EXPAT::EXPAT)
if(CMAKE_CROSSCOMPILING)
  # Its header declares the functions for a static library only when told so
  # (it matters to compilers with Microsoft's extensions).
  target_compile_definitions(poiwerk::expat INTERFACE XML_STATIC)
endif()

add_library(poiwerk::zlib INTERFACE IMPORTED)
target_link_libraries(poiwerk::zlib INTERFACE ZLIB::ZLIB)

add_library(poiwerk::minizip UNKNOWN IMPORTED)
set_target_properties(poiwerk::minizip PROPERTIES IMPORTED_LOCATION "${POIWERK_MINIZIP_LIBRARY}"
                                                  INTERFACE_INCLUDE_DIRECTORIES "${POIWERK_MINIZIP_INCLUDE_DIR}")
target_link_libraries(poiwerk::minizip INTERFACE poiwerk::zlib)
