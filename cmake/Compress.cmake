# movlark_gzip(SOURCE OUTPUT) compresses SOURCE into OUTPUT at build time the
# way Debian wants its documents (gzip -9, no name or time inside, so that
# the file is the same from one build to the next).
find_program(MOVLARK_GZIP gzip REQUIRED)
function(movlark_gzip source output)
    get_filename_component(_name ${output} NAME)
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${MOVLARK_GZIP} -9nc ${source} > ${output}
        DEPENDS ${source}
        COMMENT "Compressing ${_name}")
endfunction()
