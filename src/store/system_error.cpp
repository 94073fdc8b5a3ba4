/*
 * Joins the caller's subject, the fact and advice of the table row that matches the error, and the
 * system's own words. A full disk (ENOSPC) gives "<oQue>: o disco está cheio. Libere espaço no
 * disco (No space left on device)". A code that no row covers gets a general sentence instead, so
 * the text before the parentheses is never left without a reason.
 */
#include "store/system_error.h"

#include <cerrno>

namespace tavrino::store {

namespace {

struct Meaning {
  std::errc error;
  const char* fact;
  const char* check;
};

constexpr Meaning kMeanings[] = {
    {std::errc::not_a_directory, "parte do caminho é um arquivo, não uma pasta",
     "Confira o caminho"},
    {std::errc::no_such_file_or_directory, "o arquivo ou a pasta não existe", "Confira o caminho"},
    {std::errc::permission_denied, "este usuário não tem permissão para isso",
     "Confira as permissões do arquivo e da pasta, ou use outro caminho"},
    {std::errc::operation_not_permitted, "este usuário não tem permissão para isso",
     "Confira as permissões do arquivo e da pasta, ou use outro caminho"},
    {std::errc::read_only_file_system, "o disco está montado só para leitura",
     "Use um caminho em outro disco"},
    {std::errc::no_space_on_device, "o disco está cheio", "Libere espaço no disco"},
    {std::errc::filename_too_long, "o caminho é longo demais", "Use um caminho mais curto"},
    {std::errc::is_a_directory, "o caminho é de uma pasta, não de um arquivo", "Confira o caminho"},
    {std::errc::io_error, "o disco falhou ao ler ou gravar", "Confira o disco"},
    {std::errc::too_many_files_open, "há arquivos abertos demais",
     "Feche outros programas e tente de novo"},
};

}  // namespace

std::string FileProblem(const std::string& oQue, std::error_code error) {
  std::string text = oQue + ": ";
  // The rows hold portable std::errc values, so a platform's own code is first mapped to its
  // generic condition; the message at the end still comes from the original code.
  const std::error_condition condition = error.default_error_condition();
  bool explained = false;
  for (const Meaning& meaning : kMeanings) {
    if (condition == meaning.error) {
      text += std::string(meaning.fact) + ". " + meaning.check;
      explained = true;
      break;
    }
  }
  if (!explained) text += "o sistema recusou a operação. Confira o caminho e as permissões";
  return text + " (" + error.message() + ")";
}

// errno is read only here, so a caller must let nothing that may change it run between the failed
// call and this one.
std::string FileProblem(const std::string& oQue) {
  return FileProblem(oQue, std::error_code(errno, std::generic_category()));
}

}  // namespace tavrino::store
