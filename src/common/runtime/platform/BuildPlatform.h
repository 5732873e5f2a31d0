// Stands in for the build machine's "sw_vers -productVersion" text recorded at build time ("MacOS 12.7.6").
//
// BuildPlatform.h

#ifndef WEK_BUILDPLATFORM_H
#define WEK_BUILDPLATFORM_H

namespace wek {

// "Linux " and the build machine's /etc/os-release VERSION_ID (else the numeric head of its
// kernel release), "Linux" when nothing read; taken when the project was configured.
const char* buildPlatformText();

// Version texts of the build tools, taken when the project was configured ("" when unknown).
const char* buildCMakeVersionText();
const char* buildGitVersionText();
// Version texts of the assemblers (NASM, YASM) and the script compiler (Closure Compiler): "",
// since this build runs none of them.
const char* buildNasmVersionText();
const char* buildYasmVersionText();
const char* buildClosureCompilerVersionText();

}  // namespace wek

#endif  // WEK_BUILDPLATFORM_H
