export interface AvatarGradient {
  from: string;
  to: string;
}

// The class strings stand here in full so that Tailwind generates them.
const violetToIndigo: AvatarGradient = { from: "from-violet-600", to: "to-indigo-600" };

export const avatarGradients: readonly AvatarGradient[] = [
  violetToIndigo,
  { from: "from-orange-500", to: "to-rose-500" },
  { from: "from-emerald-500", to: "to-teal-600" },
  { from: "from-blue-500", to: "to-cyan-500" },
  { from: "from-pink-500", to: "to-rose-600" },
  { from: "from-amber-500", to: "to-orange-600" },
  { from: "from-purple-600", to: "to-pink-600" },
  { from: "from-teal-500", to: "to-cyan-600" },
];

// The string hash of Java (31·h + c over UTF-16 code units, 32-bit wrap), so
// an identifier keeps its colours wherever it is drawn.
function hashText(text: string): number {
  let hash = 0;
  for (let i = 0; i < text.length; i++) hash = (Math.imul(31, hash) + text.charCodeAt(i)) | 0;
  return hash;
}

export function gradientFor(id: string): string {
  // Math.abs of -2^31 is exact in a double, so no index goes negative.
  const { from, to } = avatarGradients[Math.abs(hashText(id)) % avatarGradients.length] ?? violetToIndigo;
  return `bg-gradient-to-br ${from} ${to}`;
}
