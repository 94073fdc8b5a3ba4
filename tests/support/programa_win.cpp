// Windows: the program through CreateProcessW, its arguments quoted as the C runtime reads them.
#include <windows.h>

#include <stdexcept>
#include <thread>

#include "programa.h"

namespace tavrino::testing {

namespace {

// Asks MultiByteToWideChar twice: first with no buffer, for the length, then to fill a string of
// that length. Because the size is passed explicitly, no terminator is counted. Empty text returns
// early, since the API treats a zero length as an error.
std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int length =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
  return wide;
}

// One argument as CommandLineToArgvW and the C runtime split it back.
std::wstring Quoted(const std::wstring& argument) {
  // An empty argument must still be quoted, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them. Before a quote the run is doubled and
    // one more escapes the quote, so one backslash and a quote become three backslashes and a
    // quote.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

HANDLE Handle(std::intptr_t value) {
  return reinterpret_cast<HANDLE>(value);
}

// The program's output as text: its lines end in CR LF, read as LF, as the C runtime's text mode
// reads them.
std::string ReadAll(HANDLE pipe) {
  std::string text;
  char buffer[4096];
  DWORD count = 0;
  // Blocks until every write end of the pipe is closed, when ReadFile fails and the loop ends.
  while (::ReadFile(pipe, buffer, sizeof buffer, &count, nullptr) && count > 0) {
    text.append(buffer, count);
  }
  ::CloseHandle(pipe);
  std::string lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Runs on the whole text, so a CR LF pair split between two reads is still found. A CR not
    // followed by LF stays.
    if (text[i] != '\r' || i + 1 == text.size() || text[i + 1] != '\n') lines.push_back(text[i]);
  }
  return lines;
}

}  // namespace

Programa::Programa(const std::string& programa, const std::vector<std::string>& args,
                   const std::vector<std::string>& env) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out[2], err[2];
  if (!::CreatePipe(&out[0], &out[1], &inherit, 0) ||
      !::CreatePipe(&err[0], &err[1], &inherit, 0)) {
    throw std::runtime_error("pipe");
  }
  ::SetHandleInformation(out[0], HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(err[0], HANDLE_FLAG_INHERIT, 0);
  // Reading NUL gives the program an immediate end of input.
  HANDLE input = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);

  std::wstring commandLine = Quoted(Wide(programa));
  for (const std::string& arg : args) commandLine += L" " + Quoted(Wide(arg));
  std::wstring block;
  // Each variable ends in a zero and one more closes the block: A=1, B=2 give "A=1\0B=2\0\0".
  for (const std::string& variable : env) block += Wide(variable) + L'\0';
  block += L'\0';

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = out[1];
  startup.hStdError = err[1];
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, hence the mutable buffer. The parent's write
  // ends are closed right after, otherwise ReadAll would never see the end of the output.
  const BOOL started = ::CreateProcessW(
      Wide(programa).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
      CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, block.data(), nullptr, &startup, &process);
  ::CloseHandle(out[1]);
  ::CloseHandle(err[1]);
  ::CloseHandle(input);
  if (!started) {
    ::CloseHandle(out[0]);
    ::CloseHandle(err[0]);
    throw std::runtime_error("could not start " + programa + ": error " +
                             std::to_string(::GetLastError()));
  }
  ::CloseHandle(process.hThread);
  processo_ = reinterpret_cast<std::intptr_t>(process.hProcess);
  out_ = reinterpret_cast<std::intptr_t>(out[0]);
  err_ = reinterpret_cast<std::intptr_t>(err[0]);
}

Programa::~Programa() {
  // A nonzero processo_ means Espera has not finished with the process. Espera also closes the
  // pipes and the process handle.
  if (processo_ != 0) {
    Mata();
    Espera();
  }
}

// Ends the process with status 137, the shell's value for a SIGKILL. The handles stay open until
// Espera.
void Programa::Mata() {
  ::TerminateProcess(Handle(processo_), 128 + 9);
}

Resultado Programa::Espera() {
  Resultado r;
  // Both pipes are drained at once: read in turn, a program filling the second would block while
  // the first waits for its end.
  std::thread err([&] { r.err = ReadAll(Handle(err_)); });
  r.out = ReadAll(Handle(out_));
  err.join();
  ::WaitForSingleObject(Handle(processo_), INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(Handle(processo_), &status);
  ::CloseHandle(Handle(processo_));
  processo_ = 0;
  r.status = static_cast<int>(status);
  return r;
}

}  // namespace tavrino::testing
