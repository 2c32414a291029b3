// The diff benchmark's texts: the same on every run.

// Vietnamese-like text: syllables with their tones, and in every sentence numbers, dates,
// amounts with units and percentages, which normalisation writes as words.
const SYLLABLES = (
  "người nhà của và là có không được trong một những cho với các đã này thì khi đến từ ra " +
  "năm tháng ngày sau trước hơn nhiều phải làm việc học sinh thành phố huyện tỉnh nước " +
  "đường sông núi biển trời mưa nắng gió xanh đỏ vàng trắng đen lớn nhỏ cao thấp dài ngắn " +
  "mới cũ tốt đẹp xấu nhanh chậm sáng tối chiều trưa đêm bạn tôi anh chị em ông bà cô chú " +
  "bác cháu con gái trai vợ chồng mẹ cha thầy giáo bệnh viện chợ trường lớp sách vở bút " +
  "bàn ghế cửa sổ xe máy đạp buýt tàu hỏa bay thuyền cầu chùa đình làng xóm phường quận"
).split(" ");
const DIGITS = ["không", "một", "hai", "ba", "bốn", "năm", "sáu", "bảy", "tám", "chín"];

function numberWords(value) {
  if (value < 10) return DIGITS[value];
  if (value < 20) {
    const units = value % 10;
    return units ? `mười ${units === 5 ? "lăm" : DIGITS[units]}` : "mười";
  }
  if (value < 100) {
    const units = value % 10;
    const unitWord = { 1: "mốt", 4: "tư", 5: "lăm" }[units] ?? DIGITS[units];
    return `${DIGITS[Math.floor(value / 10)]} mươi${units ? " " + unitWord : ""}`;
  }
  if (value < 1000) {
    const rest = value % 100;
    const restWords = rest === 0 ? "" : rest < 10 ? ` lẻ ${DIGITS[rest]}` : ` ${numberWords(rest)}`;
    return `${DIGITS[Math.floor(value / 100)]} trăm${restWords}`;
  }
  const rest = value % 1000;
  const thousands = `${numberWords(Math.floor(value / 1000))} nghìn`;
  if (rest === 0) return thousands;
  // 2005: "hai nghìn không trăm lẻ năm"; 2024: "hai nghìn không trăm hai mươi tư".
  if (rest < 100) return `${thousands} không trăm ${rest < 10 ? "lẻ " : ""}${numberWords(rest)}`;
  return `${thousands} ${numberWords(rest)}`;
}

/** A generator of numbers in [0, 1) that gives the same texts on every run. */
function seeded(seed) {
  return () => {
    seed = (seed * 1664525 + 1013904223) >>> 0;
    return seed / 2 ** 32;
  };
}

/** Old and normalised text of about `size` characters, every sentence holding numbers. */
export function texts(size) {
  const random = seeded(size);
  const pick = (list) => list[Math.floor(random() * list.length)];
  const whole = (below) => Math.floor(random() * below);
  const items = [
    () => {
      const [d, m, y] = [1 + whole(28), 1 + whole(12), 1990 + whole(40)];
      const month = m === 4 ? "tư" : numberWords(m);
      return [`${d}/${m}/${y}`, `ngày ${numberWords(d)} tháng ${month} năm ${numberWords(y)}`];
    },
    () => {
      const n = whole(1000);
      return [`${n}`, numberWords(n)];
    },
    () => {
      const n = 1 + whole(200);
      return [`${n}kg`, `${numberWords(n)} ki lô gam`];
    },
    () => {
      const n = whole(100);
      return [`${n}%`, `${numberWords(n)} phần trăm`];
    },
  ];
  const old = [];
  const normalised = [];
  let length = 0;
  while (length < size) {
    const words = Array.from({ length: 6 + whole(14) }, () => pick(SYLLABLES));
    const plain = [...words];
    const spoken = [...words];
    for (let k = 0; k < 1 + whole(2); k++) {
      const at = 1 + whole(words.length - 1);
      const [digits, inWords] = pick(items)();
      plain.splice(at, 0, digits);
      spoken.splice(at, 0, inWords);
    }
    const end = random() < 0.2 ? ",\n" : ". ";
    const first = (sentence) => sentence[0].toUpperCase() + sentence.slice(1);
    old.push(first(plain.join(" ")) + end);
    normalised.push(first(spoken.join(" ")) + end);
    length += old[old.length - 1].length;
  }
  return [old.join(""), normalised.join("")];
}
