# Run-time checks of which thread or lock a function expects (Source/platform/ThreadChecks.h).
# Debug builds have them anyway; this option turns them on in other builds, for the program's
# own code only, so that JUCE's module sources (and their cache entries) stay as they are.

option(TANVO_THREAD_CHECKS "Check thread and lock expectations at run time in any build type" OFF)

function(tanvo_thread_check_sources)
    if(TANVO_THREAD_CHECKS)
        set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_DEFINITIONS TANVO_THREAD_CHECKS=1)
    endif()
endfunction()

function(tanvo_thread_check_target target)
    if(TANVO_THREAD_CHECKS)
        target_compile_definitions(${target} PRIVATE TANVO_THREAD_CHECKS=1)
    endif()
endfunction()
