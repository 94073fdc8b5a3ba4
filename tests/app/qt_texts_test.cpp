// Qt's own widgets speak Portuguese: the program loads Qt's pt_BR translation (tests/app/main.cpp
// does as the program's main does), so a text field's context menu, a box's standard buttons and
// the file dialog say their words in Portuguese, whatever the desktop's language.

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <memory>

#include "app/traducoes.h"

namespace tavrino::app::testing {
namespace {

TEST(QtTexts, QtsOwnWidgetsSpeakPortuguese) {
  EXPECT_TRUE(InstallQtTranslations().endsWith(QStringLiteral("qtbase_pt_BR.qm")));

  QLineEdit campo(QStringLiteral("105"));
  const std::unique_ptr<QMenu> menu(campo.createStandardContextMenu());
  QStringList itens;
  for (QAction* acao : menu->actions()) {
    if (!acao->isSeparator()) itens << acao->text().section(u'\t', 0, 0);
  }
  EXPECT_EQ(itens, (QStringList{"&Desfazer", "&Refazer", "Recor&tar", "&Copiar", "C&olar",
                                "Excluir", "Selecionar tudo"}));

  QMessageBox caixa(QMessageBox::Question, QStringLiteral("Tavrino"), QStringLiteral("?"),
                    QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(caixa.button(QMessageBox::Ok)->text(), "OK");
  EXPECT_EQ(caixa.button(QMessageBox::Cancel)->text(), "Cancelar");

  // The export's dialog, as Qt draws it where the desktop offers none of its own.
  QFileDialog dialogo(nullptr, QStringLiteral("Exportar para planilha"));
  dialogo.setOption(QFileDialog::DontUseNativeDialog);
  dialogo.setAcceptMode(QFileDialog::AcceptSave);
  EXPECT_EQ(dialogo.findChild<QLabel*>(QStringLiteral("lookInLabel"))->text(), "Procurar em:");
  EXPECT_EQ(dialogo.findChild<QLabel*>(QStringLiteral("fileNameLabel"))->text(),
            "&Nome do arquivo:");
  QStringList botoes;
  for (QAbstractButton* botao : dialogo.findChild<QDialogButtonBox*>()->buttons()) {
    botoes << botao->text();
  }
  botoes.sort();
  EXPECT_EQ(botoes, (QStringList{"&Salvar", "Cancelar"}));
}

}  // namespace
}  // namespace tavrino::app::testing
