#pragma once

#include <QDialog>
#include <chrono>
#include <memory>
#include <string>

#include "recalc/teste_conexao.h"
#include "store/connection.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace tavrino::app {

class BackgroundCheck;

// The settings dialog: the store's connection (server, port, user, password, database, a secure
// connection and the certificate authority that signed the server's certificate) and the
// engine, as the program reads them now. "Testar conexão" tests what is typed in the background;
// "Salvar" writes the option group into the option file the program was started with
// (--defaults-file) or the user's own (UserOptionFile), and closes; "Cancelar" closes and changes
// nothing. The stored password is never shown: the field starts empty, and left untouched it
// keeps the stored one.
class TfrmConfiguracoes : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmConfiguracoes(store::ConnectionOptions options, QWidget* parent = nullptr);
  ~TfrmConfiguracoes() override;

  // Components.
  QLineEdit* edtServidor;
  QSpinBox* edtPorta;
  QLineEdit* edtUsuario;
  QLineEdit* edtSenha;
  QLineEdit* edtBanco;
  QCheckBox* chkSegura;       // a secure connection (TLS): ssl=1
  QLineEdit* edtCertificado;  // the certificate authority's file: ssl-ca
  QPushButton* btnCertificado;
  QComboBox* cbxMotor;
  QLabel* lblArquivo;
  QLabel* lblResultado;
  QPushButton* btnTestar;
  QPushButton* btnSalvar;
  QPushButton* btnCancelar;

  // How long "Testar conexão" waits for the server.
  std::chrono::seconds timeout{5};

  // The file "Salvar" writes; empty when the platform does not say where the user's own is.
  const std::string& File() const { return file_; }

  // Shows a test's findings under the fields.
  void ShowDiagnosis(const recalc::Diagnostico& result);

  void btnTestarClick();
  // Asks for the certificate authority's file.
  void btnCertificadoClick();
  void btnSalvarClick();
  void btnCancelarClick();

 signals:
  // The settings are in the file: the next run is to read them.
  void saved();
  // A test has shown its findings.
  void tested();

 private:
  // What is typed, as connection settings; the password only when the field was edited.
  store::ConnectionSettings Typed() const;
  void ShowProblem(const QString& text);

  store::ConnectionOptions options_;
  std::string file_;
  std::unique_ptr<BackgroundCheck> check_;
};

}  // namespace tavrino::app
