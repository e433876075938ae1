# JUCE's recommended warning flags for the program's own code only. The shared-code target also
# compiles JUCE's module sources, which are not ours to keep warning-free, so there the flags go
# on our source files rather than on the target.

option(TANVO_WERROR "Treat warnings in the program's own code as errors" OFF)

get_target_property(TANVO_WARNING_FLAGS juce::juce_recommended_warning_flags INTERFACE_COMPILE_OPTIONS)
if(NOT TANVO_WARNING_FLAGS)
    set(TANVO_WARNING_FLAGS "")
endif()
if(TANVO_WERROR)
    list(APPEND TANVO_WARNING_FLAGS -Werror)
endif()

# Source file properties are seen only by targets made in the directory that sets them: call this
# where the target that compiles the files is created.
function(tanvo_warn_sources)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS ${TANVO_WARNING_FLAGS})
endfunction()

# For targets that compile nothing but the program's own files.
function(tanvo_warn_target target)
    target_compile_options(${target} PRIVATE ${TANVO_WARNING_FLAGS})
endfunction()
