# The certificate that update installers must be signed with, as build settings: SHA-256
# thumbprints, or a subject with its issuer (see the README's "Security"). With neither,
# this build starts no downloaded installer. Sets PELLORIA_UPDATE_SIGNER_DEFINITIONS for the
# target that holds the self-update.
set(PELLORIA_UPDATE_SIGNER_SHA256 "" CACHE STRING
    "SHA-256 thumbprints (comma-separated) of the certificates update installers may be signed with")
set(PELLORIA_UPDATE_SIGNER_SUBJECT "" CACHE STRING
    "Subject of the certificate update installers may be signed with, as Windows writes it (CN=..., O=..., C=...)")
set(PELLORIA_UPDATE_SIGNER_ISSUER "" CACHE STRING
    "Issuer of that certificate, as Windows writes it; needed with PELLORIA_UPDATE_SIGNER_SUBJECT")

# A typing error fails here rather than leaving a build that refuses every update.
string(REPLACE ";" "," _signer_thumbprints "${PELLORIA_UPDATE_SIGNER_SHA256}")
string(REPLACE "," ";" _signer_entries "${_signer_thumbprints}")
foreach(_entry IN LISTS _signer_entries)
    string(REGEX REPLACE "[: \t]" "" _digits "${_entry}")
    string(LENGTH "${_digits}" _length)
    if(NOT _digits STREQUAL "" AND (NOT _length EQUAL 64 OR NOT _digits MATCHES "^[0-9A-Fa-f]+$"))
        message(FATAL_ERROR "PELLORIA_UPDATE_SIGNER_SHA256: \"${_entry}\" is not a SHA-256 thumbprint (64 hex digits)")
    endif()
endforeach()
if(PELLORIA_UPDATE_SIGNER_SUBJECT STREQUAL "" AND NOT PELLORIA_UPDATE_SIGNER_ISSUER STREQUAL ""
   OR NOT PELLORIA_UPDATE_SIGNER_SUBJECT STREQUAL "" AND PELLORIA_UPDATE_SIGNER_ISSUER STREQUAL "")
    message(FATAL_ERROR "PELLORIA_UPDATE_SIGNER_SUBJECT and PELLORIA_UPDATE_SIGNER_ISSUER are set together or not at all")
endif()
if(_signer_thumbprints STREQUAL "" AND PELLORIA_UPDATE_SIGNER_SUBJECT STREQUAL "")
    message(STATUS "Self-update: no signing certificate pinned; this build starts no downloaded installer")
endif()

# As C string literals: names may hold quotes and backslashes.
set(PELLORIA_UPDATE_SIGNER_DEFINITIONS)
foreach(_name SHA256 SUBJECT ISSUER)
    if(_name STREQUAL "SHA256")
        set(_value "${_signer_thumbprints}")
    else()
        set(_value "${PELLORIA_UPDATE_SIGNER_${_name}}")
    endif()
    string(REPLACE "\\" "\\\\" _value "${_value}")
    string(REPLACE "\"" "\\\"" _value "${_value}")
    list(APPEND PELLORIA_UPDATE_SIGNER_DEFINITIONS "PELLORIA_UPDATE_SIGNER_${_name}=\"${_value}\"")
endforeach()
