-- A year of hourly runs in a history file (the tables the program makes), for the history
-- window's test and benchmark: 8,760 runs up to now, one an hour, 1,000,000 changed items in all
-- (114 or 115 a run) over a store of 4,210 items. Item 1 changes in every run, and items 2 to 11
-- in every tenth; the others come and go.
WITH RECURSIVE hora(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM hora WHERE n < 8759)
INSERT INTO corrida (id, inicio, fim, origem, motor, servidor, porta, banco, itens, alterados,
                     desfecho, mensagem)
SELECT n + 1,
       CAST(strftime('%s', 'now') AS INTEGER) * 1000 - (8759 - n) * 3600000,
       CAST(strftime('%s', 'now') AS INTEGER) * 1000 - (8759 - n) * 3600000 + 2500,
       'hora cheia', 'set', '127.0.0.1', 3306, 'lumiera', 4210,
       CASE WHEN n < 1360 THEN 115 ELSE 114 END,
       'concluída', ''
FROM hora;
WITH RECURSIVE k(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM k WHERE k < 115)
INSERT INTO alteracoes (corrida, itens)
SELECT id, group_concat(linha, '')
FROM (SELECT corrida.id AS id,
             CASE WHEN k.k = 1 THEN 1
                  WHEN k.k <= 11 AND corrida.id % 10 = 0 THEN k.k
                  ELSE 12 + (corrida.id * 7919 + k.k * 104729) % 4199 END
             || char(9) || printf('%d.000', (corrida.id + k.k) % 50)
             || char(9) || printf('%d.%03d', (corrida.id + k.k) % 50 - 1 - k.k % 3, (k.k * 250) % 1000)
             || char(10) AS linha
      FROM corrida JOIN k ON k.k <= corrida.alterados
      ORDER BY corrida.id, k.k)
GROUP BY id;
