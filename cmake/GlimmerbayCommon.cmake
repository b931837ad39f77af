# Settings every target of the project shares.
add_library(glimmerbay_common INTERFACE)
target_compile_features(glimmerbay_common INTERFACE cxx_std_20)
target_compile_options(glimmerbay_common INTERFACE -Wall -Wextra -Wpedantic)
if(GLIMMERBAY_WERROR)
    target_compile_options(glimmerbay_common INTERFACE -Werror)
endif()
target_compile_definitions(glimmerbay_common INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CONTEXTLESS_CONNECT
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)

# One static library per folder of src/, sources found by glob so that adding a file needs no edit here.
function(glimmerbay_add_library name dir)
    file(GLOB _sources CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*/*.cpp" "${dir}/*.h" "${dir}/*/*.h")
    list(FILTER _sources EXCLUDE REGEX "/main\\.cpp$")
    add_library(${name} STATIC ${_sources})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} PUBLIC glimmerbay_common)
    set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON)
endfunction()
