# zelk_library(name dir...): a static library made of every .cpp in the given folders.
# Folders are globbed so that new files join their library without editing this build.
function(zelk_library name)
    set(sources)
    foreach(dir IN LISTS ARGN)
        file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
        list(APPEND sources ${found})
    endforeach()
    if(NOT sources)
        # A folder whose issue has not landed yet still gives a linkable library.
        set(placeholder ${CMAKE_BINARY_DIR}/placeholders/${name}.cpp)
        file(WRITE ${placeholder} "// ${name} has no sources yet\n")
        set(sources ${placeholder})
    endif()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_compile_definitions(${name} PUBLIC
        ZELK_SOURCE_RESOURCES="${CMAKE_SOURCE_DIR}/resources"
        ZELK_BUILD_RESOURCES="${CMAKE_BINARY_DIR}/resources")
endfunction()
