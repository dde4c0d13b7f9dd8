// Reads a JSON array of texts on standard input and writes the JSON array of their
// token counts under the o200k byte-pair encoding.
import { countTokens } from 'gpt-tokenizer/encoding/o200k_base';

let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => { input += chunk; });
process.stdin.on('end', () => {
  const texts = JSON.parse(input);
  process.stdout.write(JSON.stringify(texts.map((t) => countTokens(t))));
});
