#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The application manifest (RT_MANIFEST 1): the execution level the launcher
// asks for, long-path awareness and the Windows versions it supports. It
// holds no text given to the packer but one of the three levels.
inline constexpr std::string_view manifest_template =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <assemblyIdentity type="win32" name="Feldro.Onefile.Launcher" version="1.0.0.0"/>
  <trustInfo xmlns="urn:schemas-microsoft-com:asm.v3">
    <security>
      <requestedPrivileges>
        <requestedExecutionLevel level="{LEVEL}" uiAccess="false"/>
      </requestedPrivileges>
    </security>
  </trustInfo>
  <compatibility xmlns="urn:schemas-microsoft-com:compatibility.v1">
    <application>
      <!-- Windows Vista -->
      <supportedOS Id="{e2011457-1546-43c5-a5fe-008deee3d3f0}"/>
      <!-- Windows 7 -->
      <supportedOS Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"/>
      <!-- Windows 8 -->
      <supportedOS Id="{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"/>
      <!-- Windows 8.1 -->
      <supportedOS Id="{1f676c76-80e1-4239-95bb-83d0f6d0da78}"/>
      <!-- Windows 10 and later -->
      <supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>
    </application>
  </compatibility>
  <application xmlns="urn:schemas-microsoft-com:asm.v3">
    <windowsSettings>
      <longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>
    </windowsSettings>
  </application>
</assembly>
)";

// The execution level `level` names, spelled as the manifest wants it
// (asInvoker, highestAvailable or requireAdministrator), whatever its
// letter case; nothing when it names none.
std::optional<std::string> execution_level_named(std::string_view level);

// The manifest asking for `level`, one of the three.
std::string application_manifest(std::string_view level);

// What `info` shows of an application manifest; each is empty when the
// manifest does not say.
struct manifest_settings {
  std::string execution_level;  // requestedExecutionLevel's level
  std::string long_path_aware;  // longPathAware's text
};

manifest_settings read_manifest_settings(std::span<const unsigned char> bytes);
