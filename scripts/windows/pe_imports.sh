# What a Windows executable or DLL loads, and which of those names Windows itself provides.
# Sourced by deploy.sh and the import check.

# The DLL names in FILE's import tables, one a line, as written there.
pe_imports() {
  x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr -d '\r'
}

# Parts of every Windows 10 and 11 installation (System32), and the API sets of the
# Universal CRT, which is one of them.
windows_dlls=(advapi32 authz bcrypt comctl32 comdlg32 crypt32 d3d9 d3d11 d3d12 dwmapi dwrite dxgi gdi32
  imm32 iphlpapi kernel32 mpr msvcrt netapi32 normaliz ntdll ole32 oleaut32 opengl32 rpcrt4 secur32
  setupapi shcore shell32 shlwapi ucrtbase user32 userenv uxtheme version winmm winspool.drv wldap32
  ws2_32 wtsapi32)
is_windows_dll() {
  local name=${1,,} known
  [[ $name == api-ms-win-* || $name == ext-ms-win-* ]] && return 0
  for known in "${windows_dlls[@]}"; do [[ ${name%.dll} == "$known" ]] && return 0; done
  return 1
}

# The Visual C++ 2015-2022 runtime: not part of Windows, installed by Microsoft's redistributable
# or shipped beside the program.
is_vc_runtime_dll() {
  case ${1,,} in msvcp140.dll | msvcp140_1.dll | msvcp140_2.dll | vcruntime140.dll | vcruntime140_1.dll) return 0 ;; esac
  return 1
}
