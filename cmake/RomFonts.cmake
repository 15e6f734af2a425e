# Extracts the 8x8 and 8x16 character tables from the VGA BIOS image that Debian
# ships in the package vgabios (LGPL-2.1) and writes them as C++ arrays. Nothing of
# the font is kept in the repository; the sums pin the exact glyphs.

set(PCXVIEW_VGABIOS_IMAGE "/usr/share/vgabios/vgabios.bin" CACHE FILEPATH
    "VGA BIOS image (Debian package vgabios) that supplies the ROM fonts")

set(_font8_sha256  "75c79a7e7fa423dda67ec6d6d76cec86b63f85677726368750c75b0920ddf319")
set(_font16_sha256 "c7dd5990fa5401649cf69e9bbb4c8a51f86865939b9318281a27de7f314eda3a")

function(pcxview_generate_rom_fonts out_file)
  if(NOT EXISTS "${PCXVIEW_VGABIOS_IMAGE}")
    message(FATAL_ERROR
      "The ROM fonts come from the VGA BIOS image ${PCXVIEW_VGABIOS_IMAGE}, which is missing.\n"
      "Install it with:  sudo apt-get install vgabios\n"
      "or point PCXVIEW_VGABIOS_IMAGE at a copy of vgabios.bin (vgabios 0.8a+ds-2).")
  endif()
  file(READ "${PCXVIEW_VGABIOS_IMAGE}" _image HEX)
  # The 8x8 table starts one glyph (code 0, all blank) before the glyph of code 1.
  string(FIND "${_image}" "7e81a581bd99817e" _smiley)
  math(EXPR _is_even "${_smiley} % 2")
  if(_smiley LESS 16 OR NOT _is_even EQUAL 0)
    message(FATAL_ERROR "${PCXVIEW_VGABIOS_IMAGE} holds no 8x8 font table")
  endif()
  math(EXPR _font8_at "${_smiley} / 2 - 8")
  # In this BIOS the 8x14 table follows the 8x8 one and the 8x16 table follows that.
  math(EXPR _font16_at "${_font8_at} + 2048 + 3584")

  set(_dir "${CMAKE_CURRENT_BINARY_DIR}/romfonts")
  file(MAKE_DIRECTORY "${_dir}")
  foreach(_font IN ITEMS 8 16)
    if(_font EQUAL 8)
      set(_at ${_font8_at})
      set(_size 2048)
      set(_want ${_font8_sha256})
    else()
      set(_at ${_font16_at})
      set(_size 4096)
      set(_want ${_font16_sha256})
    endif()
    file(READ "${PCXVIEW_VGABIOS_IMAGE}" _hex OFFSET ${_at} LIMIT ${_size} HEX)
    string(LENGTH "${_hex}" _len)
    math(EXPR _want_len "${_size} * 2")
    if(NOT _len EQUAL _want_len)
      message(FATAL_ERROR "${PCXVIEW_VGABIOS_IMAGE} is too short for the 8x${_font} font")
    endif()
    # Write the slice as binary to check its sum: dd cuts it from the image.
    execute_process(
      COMMAND dd "if=${PCXVIEW_VGABIOS_IMAGE}" "of=${_dir}/font8x${_font}.bin"
              bs=1 skip=${_at} count=${_size} status=none
      RESULT_VARIABLE _dd)
    if(NOT _dd EQUAL 0)
      message(FATAL_ERROR "could not cut the 8x${_font} font out of ${PCXVIEW_VGABIOS_IMAGE}")
    endif()
    file(SHA256 "${_dir}/font8x${_font}.bin" _sum)
    if(NOT _sum STREQUAL _want)
      message(FATAL_ERROR
        "The 8x${_font} font in ${PCXVIEW_VGABIOS_IMAGE} is not the expected one "
        "(sha256 ${_sum}, expected ${_want}); vgabios 0.8a+ds-2 is required.")
    endif()
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
    set(_array_${_font} "${_bytes}")
  endforeach()

  set(_text "// Generated at configure time from ${PCXVIEW_VGABIOS_IMAGE} (vgabios, LGPL-2.1).\n")
  string(APPEND _text "#include \"platform/rom_fonts.h\"\n\nnamespace platform {\n")
  string(APPEND _text "const uint8_t kRomFont8x8[2048] = {${_array_8}};\n")
  string(APPEND _text "const uint8_t kRomFont8x16[4096] = {${_array_16}};\n")
  string(APPEND _text "}  // namespace platform\n")
  file(CONFIGURE OUTPUT "${out_file}" CONTENT "${_text}" @ONLY)
endfunction()
