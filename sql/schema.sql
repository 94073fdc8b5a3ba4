-- The store's tables as Tavrino uses them, with plausible column types and the indexes on the
-- join and filter columns. Used by the demo store, the larger test stores and the benchmark.
-- Tavrino itself creates nothing: a real store already has these tables.

CREATE TABLE produtograde (
  id         INT NOT NULL PRIMARY KEY,
  codproduto INT NOT NULL,
  tamanho    VARCHAR(4) NOT NULL,
  cor        VARCHAR(20) NOT NULL,
  qtestoque  DECIMAL(12,3) NOT NULL DEFAULT 0
) ENGINE=InnoDB;

CREATE TABLE cadInventGrade (
  codInv     INT NOT NULL PRIMARY KEY,
  descricao  VARCHAR(40) NOT NULL,
  dtAtualiza DATE NULL,
  hrAtualiza TIME NULL
) ENGINE=InnoDB;

CREATE TABLE cadInvetGradeItens (
  id       INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  codInv   INT NOT NULL,
  codgrade INT NOT NULL,
  qt       DECIMAL(12,3) NULL,
  KEY ix_cadInvetGradeItens_codgrade (codgrade),
  KEY ix_cadInvetGradeItens_codInv (codInv)
) ENGINE=InnoDB;

CREATE TABLE nfentradas (
  numtransent   INT NOT NULL PRIMARY KEY,
  tipo          VARCHAR(2) NOT NULL,
  dtentrada     DATE NOT NULL,
  HrEntrada     TIME NOT NULL,
  dtatualizacao DATE NULL
) ENGINE=InnoDB;

CREATE TABLE nfentradasitens (
  codent      INT NOT NULL PRIMARY KEY,
  numtransent INT NOT NULL,
  KEY ix_nfentradasitens_numtransent (numtransent)
) ENGINE=InnoDB;

CREATE TABLE nfentradasitensgrade (
  id      INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  codent  INT NOT NULL,
  idGrade INT NOT NULL,
  qt      DECIMAL(12,3) NULL,
  KEY ix_nfentradasitensgrade_idGrade (idGrade),
  KEY ix_nfentradasitensgrade_codent (codent)
) ENGINE=InnoDB;

CREATE TABLE trocagrade (
  id          INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  CodItemTr   INT NOT NULL,
  idGrade     INT NOT NULL,
  qtde        DECIMAL(12,3) NULL,
  dtDevolucao DATE NOT NULL,
  hrDevolucao TIME NOT NULL,
  KEY ix_trocagrade_idGrade (idGrade)
) ENGINE=InnoDB;

CREATE TABLE PedidoCanc (
  id      INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  numped  INT NOT NULL,
  idGrade INT NOT NULL,
  qtde    DECIMAL(12,3) NULL,
  data    DATE NOT NULL,
  hora    TIME NOT NULL,
  KEY ix_PedidoCanc_idGrade (idGrade)
) ENGINE=InnoDB;

CREATE TABLE pedido (
  numped      INT NOT NULL PRIMARY KEY,
  Estatistica CHAR(1) NOT NULL,
  tipopedido  CHAR(1) NOT NULL,
  dtpedido    DATE NOT NULL,
  hrpedido    TIME NOT NULL
) ENGINE=InnoDB;

CREATE TABLE pedidoitens (
  coditem INT NOT NULL PRIMARY KEY,
  numped  INT NOT NULL,
  KEY ix_pedidoitens_numped (numped)
) ENGINE=InnoDB;

CREATE TABLE pedidoitensgrade (
  id      INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  coditem INT NOT NULL,
  idGrade INT NOT NULL,
  qt      DECIMAL(12,3) NULL,
  KEY ix_pedidoitensgrade_idGrade (idGrade),
  KEY ix_pedidoitensgrade_coditem (coditem)
) ENGINE=InnoDB;
