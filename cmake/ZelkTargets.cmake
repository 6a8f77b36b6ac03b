# zelk_library(name dir...): a static library made of every .cpp in the given folders.
# Folders are globbed so that new files join their library without editing this build.
# Paths are the project's own (PROJECT_*), never CMAKE_SOURCE_DIR: the project may be pulled into
# another build with add_subdirectory.
function(zelk_library name)
    set(sources)
    foreach(dir IN LISTS ARGN)
        file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
        list(APPEND sources ${found})
    endforeach()
    if(NOT sources)
        # A folder whose issue has not landed yet still gives a linkable library.
        set(placeholder ${PROJECT_BINARY_DIR}/placeholders/${name}.cpp)
        file(WRITE ${placeholder} "// ${name} has no sources yet\n")
        set(sources ${placeholder})
    endif()
    add_library(${name} STATIC ${sources})
    # The headers use C++20: a program that links a library compiles as C++20 too.
    target_compile_features(${name} PUBLIC cxx_std_20)
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_definitions(${name} PUBLIC
        ZELK_SOURCE_RESOURCES="${PROJECT_SOURCE_DIR}/resources"
        ZELK_BUILD_RESOURCES="${PROJECT_BINARY_DIR}/resources")
    zelk_check_headers(${name} ${ARGN})
endfunction()

# zelk_check_headers(target dir...): every header in the folders compiled on its own (and twice,
# which catches a missing include guard), with only what `target` offers its users. A header that
# leans on what its includer happened to include first fails here, not in the next file that uses
# it. One small object file per header, without debug information.
function(zelk_check_headers target)
    if(NOT ZELK_CHECK_HEADERS)
        return()
    endif()
    set(sources)
    foreach(dir IN LISTS ARGN)
        file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/${dir}/*.hpp)
        foreach(header IN LISTS headers)
            string(MAKE_C_IDENTIFIER ${header} stem)
            set(source ${PROJECT_BINARY_DIR}/header-check/${stem}.cpp)
            file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${header}\"\n#include \"${header}\"\n")
            list(APPEND sources ${source})
        endforeach()
    endforeach()
    if(sources)
        add_library(${target}_headers OBJECT ${sources})
        target_link_libraries(${target}_headers PRIVATE ${target})
        # A library's headers may use its private include paths (headers it includes for its own
        # sources, such as those of libraries it opens at run time).
        target_include_directories(${target}_headers SYSTEM PRIVATE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
        target_compile_options(${target}_headers PRIVATE -g0)
    endif()
endfunction()
