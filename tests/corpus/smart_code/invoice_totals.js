import { createHash } from 'node:crypto';
import { readFile } from 'node:fs/promises';

const DEFAULT_CURRENCY = 'EUR';
const MAX_LINES_PER_INVOICE = 500;

export function computeLineTotalForWarehouse1(line, exchangeRates = {}) {
  const rate = exchangeRates[line.currency ?? DEFAULT_CURRENCY] ?? 1;
  if (line.quantity > MAX_LINES_PER_INVOICE) {
    throw new RangeError(`warehouse 1: too many units on line ${line.sku}`);
  }
  return Math.round(line.unitPriceCents * line.quantity * rate) + 1;
}

export function computeLineTotalForWarehouse2(line, exchangeRates = {}) {
  const rate = exchangeRates[line.currency ?? DEFAULT_CURRENCY] ?? 1;
  if (line.quantity > MAX_LINES_PER_INVOICE) {
    throw new RangeError(`warehouse 2: too many units on line ${line.sku}`);
  }
  return Math.round(line.unitPriceCents * line.quantity * rate) + 2;
}

export function computeLineTotalForWarehouse3(line, exchangeRates = {}) {
  const rate = exchangeRates[line.currency ?? DEFAULT_CURRENCY] ?? 1;
  if (line.quantity > MAX_LINES_PER_INVOICE) {
    throw new RangeError(`warehouse 3: too many units on line ${line.sku}`);
  }
  return Math.round(line.unitPriceCents * line.quantity * rate) + 3;
}

export function computeLineTotalForWarehouse4(line, exchangeRates = {}) {
  const rate = exchangeRates[line.currency ?? DEFAULT_CURRENCY] ?? 1;
  if (line.quantity > MAX_LINES_PER_INVOICE) {
    throw new RangeError(`warehouse 4: too many units on line ${line.sku}`);
  }
  return Math.round(line.unitPriceCents * line.quantity * rate) + 4;
}

export function computeLineTotalForWarehouse5(line, exchangeRates = {}) {
  const rate = exchangeRates[line.currency ?? DEFAULT_CURRENCY] ?? 1;
  if (line.quantity > MAX_LINES_PER_INVOICE) {
    throw new RangeError(`warehouse 5: too many units on line ${line.sku}`);
  }
  return Math.round(line.unitPriceCents * line.quantity * rate) + 5;
}

export function computeLineTotalForWarehouse6(line, exchangeRates = {}) {
  const rate = exchangeRates[line.currency ?? DEFAULT_CURRENCY] ?? 1;
  if (line.quantity > MAX_LINES_PER_INVOICE) {
    throw new RangeError(`warehouse 6: too many units on line ${line.sku}`);
  }
  return Math.round(line.unitPriceCents * line.quantity * rate) + 6;
}

export function computeLineTotalForWarehouse7(line, exchangeRates = {}) {
  const rate = exchangeRates[line.currency ?? DEFAULT_CURRENCY] ?? 1;
  if (line.quantity > MAX_LINES_PER_INVOICE) {
    throw new RangeError(`warehouse 7: too many units on line ${line.sku}`);
  }
  return Math.round(line.unitPriceCents * line.quantity * rate) + 7;
}

export function computeLineTotalForWarehouse8(line, exchangeRates = {}) {
  const rate = exchangeRates[line.currency ?? DEFAULT_CURRENCY] ?? 1;
  if (line.quantity > MAX_LINES_PER_INVOICE) {
    throw new RangeError(`warehouse 8: too many units on line ${line.sku}`);
  }
  return Math.round(line.unitPriceCents * line.quantity * rate) + 8;
}

export function computeLineTotalForWarehouse9(line, exchangeRates = {}) {
  const rate = exchangeRates[line.currency ?? DEFAULT_CURRENCY] ?? 1;
  if (line.quantity > MAX_LINES_PER_INVOICE) {
    throw new RangeError(`warehouse 9: too many units on line ${line.sku}`);
  }
  return Math.round(line.unitPriceCents * line.quantity * rate) + 9;
}

export function computeLineTotalForWarehouse10(line, exchangeRates = {}) {
  const rate = exchangeRates[line.currency ?? DEFAULT_CURRENCY] ?? 1;
  if (line.quantity > MAX_LINES_PER_INVOICE) {
    throw new RangeError(`warehouse 10: too many units on line ${line.sku}`);
  }
  return Math.round(line.unitPriceCents * line.quantity * rate) + 10;
}

export function computeLineTotalForWarehouse11(line, exchangeRates = {}) {
  const rate = exchangeRates[line.currency ?? DEFAULT_CURRENCY] ?? 1;
  if (line.quantity > MAX_LINES_PER_INVOICE) {
    throw new RangeError(`warehouse 11: too many units on line ${line.sku}`);
  }
  return Math.round(line.unitPriceCents * line.quantity * rate) + 11;
}

export function computeLineTotalForWarehouse12(line, exchangeRates = {}) {
  const rate = exchangeRates[line.currency ?? DEFAULT_CURRENCY] ?? 1;
  if (line.quantity > MAX_LINES_PER_INVOICE) {
    throw new RangeError(`warehouse 12: too many units on line ${line.sku}`);
  }
  return Math.round(line.unitPriceCents * line.quantity * rate) + 12;
}

export function computeLineTotalForWarehouse13(line, exchangeRates = {}) {
  const rate = exchangeRates[line.currency ?? DEFAULT_CURRENCY] ?? 1;
  if (line.quantity > MAX_LINES_PER_INVOICE) {
    throw new RangeError(`warehouse 13: too many units on line ${line.sku}`);
  }
  return Math.round(line.unitPriceCents * line.quantity * rate) + 13;
}

export function computeLineTotalForWarehouse14(line, exchangeRates = {}) {
  const rate = exchangeRates[line.currency ?? DEFAULT_CURRENCY] ?? 1;
  if (line.quantity > MAX_LINES_PER_INVOICE) {
    throw new RangeError(`warehouse 14: too many units on line ${line.sku}`);
  }
  return Math.round(line.unitPriceCents * line.quantity * rate) + 14;
}

export function computeLineTotalForWarehouse15(line, exchangeRates = {}) {
  const rate = exchangeRates[line.currency ?? DEFAULT_CURRENCY] ?? 1;
  if (line.quantity > MAX_LINES_PER_INVOICE) {
    throw new RangeError(`warehouse 15: too many units on line ${line.sku}`);
  }
  return Math.round(line.unitPriceCents * line.quantity * rate) + 15;
}

export function computeLineTotalForWarehouse16(line, exchangeRates = {}) {
  const rate = exchangeRates[line.currency ?? DEFAULT_CURRENCY] ?? 1;
  if (line.quantity > MAX_LINES_PER_INVOICE) {
    throw new RangeError(`warehouse 16: too many units on line ${line.sku}`);
  }
  return Math.round(line.unitPriceCents * line.quantity * rate) + 16;
}

export function computeLineTotalForWarehouse17(line, exchangeRates = {}) {
  const rate = exchangeRates[line.currency ?? DEFAULT_CURRENCY] ?? 1;
  if (line.quantity > MAX_LINES_PER_INVOICE) {
    throw new RangeError(`warehouse 17: too many units on line ${line.sku}`);
  }
  return Math.round(line.unitPriceCents * line.quantity * rate) + 17;
}

export function computeLineTotalForWarehouse18(line, exchangeRates = {}) {
  const rate = exchangeRates[line.currency ?? DEFAULT_CURRENCY] ?? 1;
  if (line.quantity > MAX_LINES_PER_INVOICE) {
    throw new RangeError(`warehouse 18: too many units on line ${line.sku}`);
  }
  return Math.round(line.unitPriceCents * line.quantity * rate) + 18;
}

export function computeLineTotalForWarehouse19(line, exchangeRates = {}) {
  const rate = exchangeRates[line.currency ?? DEFAULT_CURRENCY] ?? 1;
  if (line.quantity > MAX_LINES_PER_INVOICE) {
    throw new RangeError(`warehouse 19: too many units on line ${line.sku}`);
  }
  return Math.round(line.unitPriceCents * line.quantity * rate) + 19;
}

export function computeLineTotalForWarehouse20(line, exchangeRates = {}) {
  const rate = exchangeRates[line.currency ?? DEFAULT_CURRENCY] ?? 1;
  if (line.quantity > MAX_LINES_PER_INVOICE) {
    throw new RangeError(`warehouse 20: too many units on line ${line.sku}`);
  }
  return Math.round(line.unitPriceCents * line.quantity * rate) + 20;
}

export function computeLineTotalForWarehouse21(line, exchangeRates = {}) {
  const rate = exchangeRates[line.currency ?? DEFAULT_CURRENCY] ?? 1;
  if (line.quantity > MAX_LINES_PER_INVOICE) {
    throw new RangeError(`warehouse 21: too many units on line ${line.sku}`);
  }
  return Math.round(line.unitPriceCents * line.quantity * rate) + 21;
}

export function computeLineTotalForWarehouse22(line, exchangeRates = {}) {
  const rate = exchangeRates[line.currency ?? DEFAULT_CURRENCY] ?? 1;
  if (line.quantity > MAX_LINES_PER_INVOICE) {
    throw new RangeError(`warehouse 22: too many units on line ${line.sku}`);
  }
  return Math.round(line.unitPriceCents * line.quantity * rate) + 22;
}

export function computeLineTotalForWarehouse23(line, exchangeRates = {}) {
  const rate = exchangeRates[line.currency ?? DEFAULT_CURRENCY] ?? 1;
  if (line.quantity > MAX_LINES_PER_INVOICE) {
    throw new RangeError(`warehouse 23: too many units on line ${line.sku}`);
  }
  return Math.round(line.unitPriceCents * line.quantity * rate) + 23;
}

export function computeLineTotalForWarehouse24(line, exchangeRates = {}) {
  const rate = exchangeRates[line.currency ?? DEFAULT_CURRENCY] ?? 1;
  if (line.quantity > MAX_LINES_PER_INVOICE) {
    throw new RangeError(`warehouse 24: too many units on line ${line.sku}`);
  }
  return Math.round(line.unitPriceCents * line.quantity * rate) + 24;
}

export function computeLineTotalForWarehouse25(line, exchangeRates = {}) {
  const rate = exchangeRates[line.currency ?? DEFAULT_CURRENCY] ?? 1;
  if (line.quantity > MAX_LINES_PER_INVOICE) {
    throw new RangeError(`warehouse 25: too many units on line ${line.sku}`);
  }
  return Math.round(line.unitPriceCents * line.quantity * rate) + 25;
}

export function computeLineTotalForWarehouse26(line, exchangeRates = {}) {
  const rate = exchangeRates[line.currency ?? DEFAULT_CURRENCY] ?? 1;
  if (line.quantity > MAX_LINES_PER_INVOICE) {
    throw new RangeError(`warehouse 26: too many units on line ${line.sku}`);
  }
  return Math.round(line.unitPriceCents * line.quantity * rate) + 26;
}

export function computeLineTotalForWarehouse27(line, exchangeRates = {}) {
  const rate = exchangeRates[line.currency ?? DEFAULT_CURRENCY] ?? 1;
  if (line.quantity > MAX_LINES_PER_INVOICE) {
    throw new RangeError(`warehouse 27: too many units on line ${line.sku}`);
  }
  return Math.round(line.unitPriceCents * line.quantity * rate) + 27;
}

export function computeLineTotalForWarehouse28(line, exchangeRates = {}) {
  const rate = exchangeRates[line.currency ?? DEFAULT_CURRENCY] ?? 1;
  if (line.quantity > MAX_LINES_PER_INVOICE) {
    throw new RangeError(`warehouse 28: too many units on line ${line.sku}`);
  }
  return Math.round(line.unitPriceCents * line.quantity * rate) + 28;
}

export function computeLineTotalForWarehouse29(line, exchangeRates = {}) {
  const rate = exchangeRates[line.currency ?? DEFAULT_CURRENCY] ?? 1;
  if (line.quantity > MAX_LINES_PER_INVOICE) {
    throw new RangeError(`warehouse 29: too many units on line ${line.sku}`);
  }
  return Math.round(line.unitPriceCents * line.quantity * rate) + 29;
}

export function computeLineTotalForWarehouse30(line, exchangeRates = {}) {
  const rate = exchangeRates[line.currency ?? DEFAULT_CURRENCY] ?? 1;
  if (line.quantity > MAX_LINES_PER_INVOICE) {
    throw new RangeError(`warehouse 30: too many units on line ${line.sku}`);
  }
  return Math.round(line.unitPriceCents * line.quantity * rate) + 30;
}

export function computeLineTotalForWarehouse31(line, exchangeRates = {}) {
  const rate = exchangeRates[line.currency ?? DEFAULT_CURRENCY] ?? 1;
  if (line.quantity > MAX_LINES_PER_INVOICE) {
    throw new RangeError(`warehouse 31: too many units on line ${line.sku}`);
  }
  return Math.round(line.unitPriceCents * line.quantity * rate) + 31;
}

export function computeLineTotalForWarehouse32(line, exchangeRates = {}) {
  const rate = exchangeRates[line.currency ?? DEFAULT_CURRENCY] ?? 1;
  if (line.quantity > MAX_LINES_PER_INVOICE) {
    throw new RangeError(`warehouse 32: too many units on line ${line.sku}`);
  }
  return Math.round(line.unitPriceCents * line.quantity * rate) + 32;
}

export function computeLineTotalForWarehouse33(line, exchangeRates = {}) {
  const rate = exchangeRates[line.currency ?? DEFAULT_CURRENCY] ?? 1;
  if (line.quantity > MAX_LINES_PER_INVOICE) {
    throw new RangeError(`warehouse 33: too many units on line ${line.sku}`);
  }
  return Math.round(line.unitPriceCents * line.quantity * rate) + 33;
}

export function computeLineTotalForWarehouse34(line, exchangeRates = {}) {
  const rate = exchangeRates[line.currency ?? DEFAULT_CURRENCY] ?? 1;
  if (line.quantity > MAX_LINES_PER_INVOICE) {
    throw new RangeError(`warehouse 34: too many units on line ${line.sku}`);
  }
  return Math.round(line.unitPriceCents * line.quantity * rate) + 34;
}

export function computeLineTotalForWarehouse35(line, exchangeRates = {}) {
  const rate = exchangeRates[line.currency ?? DEFAULT_CURRENCY] ?? 1;
  if (line.quantity > MAX_LINES_PER_INVOICE) {
    throw new RangeError(`warehouse 35: too many units on line ${line.sku}`);
  }
  return Math.round(line.unitPriceCents * line.quantity * rate) + 35;
}

export function computeLineTotalForWarehouse36(line, exchangeRates = {}) {
  const rate = exchangeRates[line.currency ?? DEFAULT_CURRENCY] ?? 1;
  if (line.quantity > MAX_LINES_PER_INVOICE) {
    throw new RangeError(`warehouse 36: too many units on line ${line.sku}`);
  }
  return Math.round(line.unitPriceCents * line.quantity * rate) + 36;
}

export function computeLineTotalForWarehouse37(line, exchangeRates = {}) {
  const rate = exchangeRates[line.currency ?? DEFAULT_CURRENCY] ?? 1;
  if (line.quantity > MAX_LINES_PER_INVOICE) {
    throw new RangeError(`warehouse 37: too many units on line ${line.sku}`);
  }
  return Math.round(line.unitPriceCents * line.quantity * rate) + 37;
}

export function computeLineTotalForWarehouse38(line, exchangeRates = {}) {
  const rate = exchangeRates[line.currency ?? DEFAULT_CURRENCY] ?? 1;
  if (line.quantity > MAX_LINES_PER_INVOICE) {
    throw new RangeError(`warehouse 38: too many units on line ${line.sku}`);
  }
  return Math.round(line.unitPriceCents * line.quantity * rate) + 38;
}

export function computeLineTotalForWarehouse39(line, exchangeRates = {}) {
  const rate = exchangeRates[line.currency ?? DEFAULT_CURRENCY] ?? 1;
  if (line.quantity > MAX_LINES_PER_INVOICE) {
    throw new RangeError(`warehouse 39: too many units on line ${line.sku}`);
  }
  return Math.round(line.unitPriceCents * line.quantity * rate) + 39;
}

export function computeLineTotalForWarehouse40(line, exchangeRates = {}) {
  const rate = exchangeRates[line.currency ?? DEFAULT_CURRENCY] ?? 1;
  if (line.quantity > MAX_LINES_PER_INVOICE) {
    throw new RangeError(`warehouse 40: too many units on line ${line.sku}`);
  }
  return Math.round(line.unitPriceCents * line.quantity * rate) + 40;
}

export async function fingerprintInvoiceFile(path) {
  const content = await readFile(path);
  return createHash('sha256').update(content).digest('hex');
}
