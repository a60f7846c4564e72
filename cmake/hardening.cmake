# The Linux programs get the hardening that Debian's own packages get
# (dpkg-buildflags): checked buffer functions, stack protection, a
# position-independent program and a read-only relocation table bound at
# start-up.
include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)

function(korvane_harden target)
  # Sanitizer builds check the code and ship nothing; checked buffer
  # functions would only hide faults from AddressSanitizer there.
  if(WIN32 OR MSVC OR CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
    return()
  endif()
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  # _FORTIFY_SOURCE needs the optimiser, which a Debug build lacks.
  target_compile_options(${target} PRIVATE -fstack-protector-strong
    $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL EXECUTABLE)
    target_link_options(${target} PRIVATE -Wl,-z,relro,-z,now)
  endif()
endfunction()
