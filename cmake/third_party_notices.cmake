# The Windows edition's third-party notices: THIRD-PARTY-NOTICES.txt, written at configure time into
# the build tree from the licence texts of what the program and its folder carry: the WebView2
# SDK's loader (the package's LICENSE.txt), and, linked into zemtora.exe, the Brotli decoder,
# nlohmann/json and winpthreads (the Debian packages' copyright files, which hold their licences).
# Sets ZEMTORA_THIRD_PARTY_NOTICES to the file.
set(ZEMTORA_THIRD_PARTY_NOTICES ${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt)

set(brotli_copyright /usr/share/doc/libbrotli-dev/copyright)
set(json_copyright /usr/share/doc/nlohmann-json3-dev/copyright)
set(mingw_copyright /usr/share/doc/mingw-w64-x86-64-dev/copyright)
foreach(file IN ITEMS ${ZEMTORA_WEBVIEW2_LICENSE} ${brotli_copyright} ${json_copyright} ${mingw_copyright})
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "Licence text ${file} not found (run scripts/bootstrap)")
  endif()
endforeach()

# winpthreads' paragraphs of mingw-w64's copyright file (its tests are not shipped), and the
# licence texts they name.
file(READ ${mingw_copyright} mingw_text)
string(REPLACE ";" "<semicolon>" mingw_text "${mingw_text}")
string(REPLACE "\n\n" ";" mingw_paragraphs "${mingw_text}")
set(winpthreads "")
foreach(paragraph IN LISTS mingw_paragraphs)
  if(paragraph MATCHES "^Files: mingw-w64-libraries/winpthreads/" AND
     NOT paragraph MATCHES "^Files: mingw-w64-libraries/winpthreads/tests")
    string(APPEND winpthreads "${paragraph}\n\n")
  elseif(paragraph MATCHES "^License: (expat|BSD-3-clause)\n")
    string(APPEND winpthreads "${paragraph}\n\n")
  endif()
endforeach()
string(REPLACE "<semicolon>" ";" winpthreads "${winpthreads}")

file(READ ${ZEMTORA_WEBVIEW2_LICENSE} webview2_text)
file(READ ${brotli_copyright} brotli_text)
file(READ ${json_copyright} json_text)
set(rule "================================================================================")
file(CONFIGURE OUTPUT ${ZEMTORA_THIRD_PARTY_NOTICES} CONTENT
"Zemtora for Windows carries the following third-party software.

${rule}
WebView2Loader.dll: Microsoft.Web.WebView2 ${ZEMTORA_WEBVIEW2_VERSION} (the WebView2 SDK)
${rule}

${webview2_text}
${rule}
Brotli (decoder), linked into zemtora.exe
${rule}

${brotli_text}
${rule}
JSON for Modern C++ (nlohmann/json), compiled into zemtora.exe
${rule}

${json_text}
${rule}
winpthreads (mingw-w64), linked into zemtora.exe
${rule}

${winpthreads}" @ONLY)

# zemtora_ship_webview2(<target>): WebView2Loader.dll and the notices beside the program in the
# build tree, as the installer puts them beside the installed program.
function(zemtora_ship_webview2 target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ZEMTORA_WEBVIEW2_LOADER}
            ${ZEMTORA_THIRD_PARTY_NOTICES} $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()
