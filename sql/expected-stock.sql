-- The stock every grid item should hold after a recalculation, computed in one set-based query
-- independently of the program's item-by-item statements: the latest dated inventory's count
-- (greatest codInv) as the baseline, plus entries, exchanges and (with a baseline) cancelled
-- orders, minus sales orders; with a baseline only movements on its date at or after its time,
-- or on a later date, count. Where a code stands on more than one dated row, its latest dated
-- row (date, then time). Returns id, expected.
WITH baseline AS (
  SELECT g.id, i.codInv, i.dtAtualiza AS d, COALESCE(i.hrAtualiza, TIME '00:00:00') AS t,
         (SELECT l.qt FROM cadInvetGradeItens l
          WHERE l.codgrade = g.id AND l.codInv = i.codInv LIMIT 1) AS qt
  FROM produtograde g
  JOIN cadInventGrade i
    ON i.codInv = (SELECT MAX(l.codInv) FROM cadInvetGradeItens l
                   JOIN cadInventGrade c ON c.codInv = l.codInv
                   WHERE l.codgrade = g.id AND c.dtAtualiza IS NOT NULL)
   AND i.dtAtualiza IS NOT NULL
   AND NOT EXISTS (SELECT 1 FROM cadInventGrade j
                   WHERE j.codInv = i.codInv AND j.dtAtualiza IS NOT NULL
                     AND (j.dtAtualiza, COALESCE(j.hrAtualiza, TIME '00:00:00'))
                         > (i.dtAtualiza, COALESCE(i.hrAtualiza, TIME '00:00:00')))
),
entries AS (
  SELECT ig.idGrade AS id, b.d, nf.dtentrada, nf.HrEntrada, b.t, ig.qt
  FROM nfentradasitensgrade ig
  JOIN nfentradasitens it ON it.codent = ig.codent
  JOIN nfentradas nf ON nf.numtransent = it.numtransent
  LEFT JOIN baseline b ON b.id = ig.idGrade
  WHERE nf.tipo IN ('B', 'AB') AND nf.dtatualizacao IS NOT NULL
),
exchanges AS (
  SELECT tg.idGrade AS id, b.d, tg.dtDevolucao AS dt, tg.hrDevolucao AS hr, b.t, tg.qtde AS qt
  FROM trocagrade tg LEFT JOIN baseline b ON b.id = tg.idGrade
),
cancelled AS (
  SELECT pc.idGrade AS id, b.d, pc.data AS dt, pc.hora AS hr, b.t, pc.qtde AS qt
  FROM PedidoCanc pc JOIN baseline b ON b.id = pc.idGrade
),
orders AS (
  SELECT pg.idGrade AS id, b.d, p.dtpedido AS dt, p.hrpedido AS hr, b.t, pg.qt
  FROM pedidoitensgrade pg
  JOIN pedidoitens pi ON pi.coditem = pg.coditem
  JOIN pedido p ON p.numped = pi.numped
  LEFT JOIN baseline b ON b.id = pg.idGrade
  WHERE p.Estatistica = 'S' AND p.tipopedido IN ('I', 'E')
),
movements AS (
  SELECT id, qt, d, dtentrada AS dt, HrEntrada AS hr, t FROM entries
  UNION ALL SELECT id, qt, d, dt, hr, t FROM exchanges
  UNION ALL SELECT id, qt, d, dt, hr, t FROM cancelled
  UNION ALL SELECT id, -qt, d, dt, hr, t FROM orders
)
SELECT g.id,
       COALESCE(b.qt, 0) +
       COALESCE((SELECT SUM(m.qt) FROM movements m
                 WHERE m.id = g.id
                   AND (m.d IS NULL OR m.dt > m.d OR (m.dt = m.d AND m.hr >= m.t))), 0)
         AS expected
FROM produtograde g LEFT JOIN baseline b ON b.id = g.id
ORDER BY g.id
