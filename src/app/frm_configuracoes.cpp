/*
 * Fills a dialog with the connection settings and the engine as the option files give them now,
 * and turns what is typed into a background test or a rewritten option group. Typed() gathers the
 * fields for both, so a test uses the same values that a save would write. The test leaves the
 * files alone and reports later through the event loop; the save checks, writes and closes in one
 * go. Findings, errors and refusals share one result label, where the latest text replaces the one
 * before.
 */
#include "app/frm_configuracoes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <exception>

#include "app/background_check.h"
#include "store/option_file_writer.h"
#include "store/option_files.h"
#include "store/secure_connection.h"

namespace tavrino::app {

namespace {

QString Text(const std::string& text) {
  return QString::fromStdString(text);
}

std::string Std(const QString& text) {
  return text.toStdString();
}

}  // namespace

// The target file is chosen from options_, not from the parameter, which has been moved from by
// then. This relies on options_ being declared before file_ in the class. The widgets are created
// first, laid out next, and filled last, after the signals are connected.
TfrmConfiguracoes::TfrmConfiguracoes(store::ConnectionOptions options, QWidget* parent)
    : QDialog(parent),
      edtServidor(new QLineEdit(this)),
      edtPorta(new QSpinBox(this)),
      edtUsuario(new QLineEdit(this)),
      edtSenha(new QLineEdit(this)),
      edtBanco(new QLineEdit(this)),
      chkSegura(new QCheckBox(QStringLiteral("Conexão segura (TLS)"), this)),
      edtCertificado(new QLineEdit(this)),
      btnCertificado(new QPushButton(QStringLiteral("…"), this)),
      cbxMotor(new QComboBox(this)),
      lblArquivo(new QLabel(this)),
      lblResultado(new QLabel(this)),
      btnTestar(new QPushButton(QStringLiteral("Testar conexão"), this)),
      btnSalvar(new QPushButton(QStringLiteral("Salvar"), this)),
      btnCancelar(new QPushButton(QStringLiteral("Cancelar"), this)),
      options_(std::move(options)),
      file_(options_.optionFile.empty() ? store::UserOptionFile() : options_.optionFile) {
  setWindowTitle(QStringLiteral("Configurações do Tavrino"));
  setMinimumWidth(520);

  // A port read from the files that lies outside this range is brought to the nearer end when it
  // is shown, and a save would then write that value.
  edtPorta->setRange(1, 65535);
  edtSenha->setEchoMode(QLineEdit::Password);
  // Unset, each run picks by the store's tables: set where one takes no transactions.
  cbxMotor->addItem(QStringLiteral("automático — set onde alguma tabela não aceita transações"),
                    QString());
  cbxMotor->addItem(QStringLiteral("statements — item a item, cada item em sua transação"),
                    QStringLiteral("statements"));
  cbxMotor->addItem(QStringLiteral("set — em conjunto, grava só os itens que mudam"),
                    QStringLiteral("set"));
  lblArquivo->setWordWrap(true);
  lblArquivo->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lblResultado->setWordWrap(true);
  lblResultado->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Room for a test's findings from the start, so that they do not squeeze the fields.
  lblResultado->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblResultado->setMinimumHeight(6 * lblResultado->fontMetrics().lineSpacing());

  edtCertificado->setPlaceholderText(
      QStringLiteral("opcional: o arquivo da autoridade que assinou o certificado do servidor"));
  btnCertificado->setToolTip(QStringLiteral("Escolher o arquivo"));
  // In a dialog a push button is an auto-default by default, so Enter in a field could press this
  // one and open the file chooser.
  btnCertificado->setAutoDefault(false);
  auto* certificado = new QHBoxLayout;
  certificado->addWidget(edtCertificado);
  certificado->addWidget(btnCertificado);
  auto* fields = new QFormLayout;
  fields->addRow(QStringLiteral("Servidor:"), edtServidor);
  fields->addRow(QStringLiteral("Porta:"), edtPorta);
  fields->addRow(QStringLiteral("Usuário:"), edtUsuario);
  fields->addRow(QStringLiteral("Senha:"), edtSenha);
  fields->addRow(QStringLiteral("Banco de dados:"), edtBanco);
  fields->addRow(QString(), chkSegura);
  fields->addRow(QStringLiteral("Certificado da autoridade (CA):"), certificado);
  fields->addRow(QStringLiteral("Motor:"), cbxMotor);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnTestar);
  buttons->addStretch();
  buttons->addWidget(btnSalvar);
  buttons->addWidget(btnCancelar);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addWidget(lblArquivo);
  layout->addWidget(lblResultado);
  layout->addLayout(buttons);
  // Enter does not save by surprise; the buttons are pressed on purpose.
  btnTestar->setAutoDefault(false);
  btnSalvar->setAutoDefault(false);
  btnCancelar->setAutoDefault(false);

  connect(btnTestar, &QPushButton::clicked, this, &TfrmConfiguracoes::btnTestarClick);
  connect(btnCertificado, &QPushButton::clicked, this, &TfrmConfiguracoes::btnCertificadoClick);
  // The certificate counts only for a secure connection.
  connect(chkSegura, &QCheckBox::toggled, edtCertificado, &QWidget::setEnabled);
  connect(chkSegura, &QCheckBox::toggled, btnCertificado, &QWidget::setEnabled);
  connect(btnSalvar, &QPushButton::clicked, this, &TfrmConfiguracoes::btnSalvarClick);
  connect(btnCancelar, &QPushButton::clicked, this, &TfrmConfiguracoes::btnCancelarClick);

  const QString group = QStringLiteral("[%1]").arg(Text(options_.optionGroup));
  lblArquivo->setText(
      file_.empty() ? QStringLiteral("Não há onde salvar: a pasta do usuário não é conhecida.")
                    : QStringLiteral("Salva no grupo %1 de %2.").arg(group, Text(file_)));

  // The settings as a run reads them now; where they cannot be read, the fallbacks and why.
  store::ConnectionSettings current;
  // Stays empty when the group has no engine key or the reading fails, which selects the automatic
  // entry below. If the settings themselves cannot be read, the fields show the defaults of
  // ConnectionSettings.
  std::string engine;
  try {
    current = store::ReadConnectionSettings(options_);
    engine = store::OptionGroup::Read(options_).Get("engine").value_or(engine);
  } catch (const std::exception& error) {
    ShowProblem(QString::fromUtf8(error.what()));
  }
  edtServidor->setText(Text(current.host));
  edtPorta->setValue(static_cast<int>(current.port));
  edtUsuario->setText(Text(current.user));
  edtBanco->setText(Text(current.database));
  // The password goes into neither the field nor its text, just into this hint. The field
  // therefore stays unmodified, which is how Typed() tells an untouched password from a new one.
  edtSenha->setPlaceholderText(current.password && !current.password->empty()
                                   ? QStringLiteral("guardada; digite para trocar")
                                   : QStringLiteral("sem senha"));
  // The indexes follow the order of the addItem calls: 0 automatic, 1 statements, 2 set. Any other
  // engine name shows as automatic, and saving then removes the key.
  cbxMotor->setCurrentIndex(engine == "set" ? 2 : engine == "statements" ? 1 : 0);
  chkSegura->setChecked(current.tls);
  edtCertificado->setText(Text(current.tlsCa));
  // Set by hand because toggled is emitted on a change alone: with a box that starts unchecked and
  // tls false, the connections above never run and the certificate would stay enabled.
  edtCertificado->setEnabled(current.tls);
  btnCertificado->setEnabled(current.tls);
}

// Defined here, where BackgroundCheck is a complete type; the header has just its forward
// declaration, and the unique_ptr needs the full one to delete it.
TfrmConfiguracoes::~TfrmConfiguracoes() = default;

store::ConnectionSettings TfrmConfiguracoes::Typed() const {
  store::ConnectionSettings typed;
  typed.host = Std(edtServidor->text());
  typed.port = static_cast<unsigned>(edtPorta->value());
  typed.user = Std(edtUsuario->text());
  typed.database = Std(edtBanco->text());
  // A password typed and then erased still counts as modified and gives an empty password, while
  // an untouched field gives none at all.
  if (edtSenha->isModified()) typed.password = Std(edtSenha->text());
  typed.tls = chkSegura->isChecked();
  // A certificate left in the disabled field is not passed on, so it is neither tested nor saved.
  if (typed.tls) typed.tlsCa = Std(edtCertificado->text());
  return typed;
}

void TfrmConfiguracoes::ShowDiagnosis(const recalc::Diagnostico& result) {
  QStringList lines;
  for (const std::string& line : result.linhas) lines << Text(line);
  lblResultado->setStyleSheet(result.ok ? QStringLiteral("color: #006400")
                                        : QStringLiteral("color: #a00000"));
  lblResultado->setText(lines.join(u'\n'));
}

void TfrmConfiguracoes::ShowProblem(const QString& text) {
  lblResultado->setStyleSheet(QStringLiteral("color: #a00000"));
  lblResultado->setText(text);
}

void TfrmConfiguracoes::btnTestarClick() {
  // A copy, so that options_ keeps describing the files. With settings filled in, BackgroundCheck
  // takes host and port for its time-out text from them instead of reading the files.
  store::ConnectionOptions typed = options_;
  typed.settings = Typed();
  // A test still going on is dropped: its findings would be of what was typed before.
  lblResultado->setStyleSheet(QString());
  lblResultado->setText(QStringLiteral("Testando a conexão…"));
  // Assigning destroys the earlier check, whose destructor disconnects its watcher, so a late
  // answer cannot overwrite the text of this test.
  check_ = std::make_unique<BackgroundCheck>(typed, timeout);
  // Connecting after the construction misses nothing: the check reports from the event loop, which
  // does not run before this method returns.
  connect(check_.get(), &BackgroundCheck::finished, this,
          [this](const recalc::Diagnostico& result) {
            ShowDiagnosis(result);
            emit tested();
          });
}

// The dialog closes after a successful write alone; a missing field, no target file or a failed
// write leaves it open with the reason shown.
void TfrmConfiguracoes::btnSalvarClick() {
  const store::ConnectionSettings typed = Typed();
  if (typed.host.empty() || typed.user.empty() || typed.database.empty()) {
    ShowProblem(QStringLiteral("Preencha o servidor, o usuário e o banco de dados."));
    return;
  }
  if (file_.empty()) {
    ShowProblem(QStringLiteral("Não há onde salvar: a pasta do usuário não é conhecida."));
    return;
  }
  std::vector<store::OptionKey> keys = {
      {"host", typed.host},
      {"port", std::to_string(typed.port)},
      {"user", typed.user},
      {"database", typed.database},
  };
  // Automatic: no engine key in the group.
  const std::string engine = Std(cbxMotor->currentData().toString());
  if (!engine.empty()) keys.push_back({"engine", engine});
  // Untouched, the password is in neither list, so the writer is asked neither to set it nor to
  // remove it.
  if (typed.password) keys.push_back({"password", *typed.password});
  // A secure connection is ssl=1 (in place of the other keys that say whether there is one), with
  // ssl-ca when an authority is named; without one, no key of a secure connection stays in the
  // group.
  std::vector<std::string> removed = store::SecureConnectionKeys();
  // The shorter list replaces the full one so that a key about to be written is not also removed.
  // With an authority named, ssl and ssl-ca are written and five keys removed; without one, ssl is
  // written and ssl-ca joins the removed, making six.
  if (typed.tls) {
    removed = {"enable-ssl", "skip-ssl", "disable-ssl", "ssl-mode", "tls-ca"};
    if (typed.tlsCa.empty()) removed.push_back("ssl-ca");
    keys.push_back({"ssl", "1"});
  }
  if (!typed.tlsCa.empty()) keys.push_back({"ssl-ca", typed.tlsCa});
  if (engine.empty()) removed.push_back("engine");
  try {
    store::WriteOptionGroup(file_, options_.optionGroup, keys, removed);
  } catch (const std::exception& error) {
    ShowProblem(QString::fromUtf8(error.what()));
    return;
  }
  // Emitted before accept(), with the file already written, so a directly connected receiver can
  // read the new settings at once.
  emit saved();
  accept();
}

void TfrmConfiguracoes::btnCertificadoClick() {
  const QString file = QFileDialog::getOpenFileName(
      this, QStringLiteral("Certificado da autoridade (CA)"), edtCertificado->text(),
      QStringLiteral("Certificados (*.pem *.crt *.cer);;Todos os arquivos (*)"));
  // An empty name means the chooser was cancelled, and the current path stays.
  if (!file.isEmpty()) edtCertificado->setText(file);
}

void TfrmConfiguracoes::btnCancelarClick() {
  reject();
}

}  // namespace tavrino::app
