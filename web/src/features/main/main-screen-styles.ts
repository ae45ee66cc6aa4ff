// The main screen's own palette: light on the root, dark under the "dark"
// class that the theme setting switches. The sign-in and host-required
// screens keep the style sheet's dark palette, so these rules exist only
// while the main screen is mounted.
const lightPalette = `
  --background: 0 0% 100%; --foreground: 0 0% 3.9%;
  --card: 0 0% 100%; --card-foreground: 0 0% 3.9%;
  --popover: 0 0% 100%; --popover-foreground: 0 0% 3.9%;
  --primary: 0 0% 9%; --primary-foreground: 0 0% 98%;
  --secondary: 0 0% 96.1%; --secondary-foreground: 0 0% 9%;
  --muted: 0 0% 96.1%; --muted-foreground: 0 0% 45.1%;
  --accent: 0 0% 96.1%; --accent-foreground: 0 0% 9%;
  --destructive: 0 84.2% 60.2%; --destructive-foreground: 0 0% 98%;
  --border: 0 0% 89.8%; --input: 0 0% 89.8%; --ring: 0 0% 3.9%;
  color-scheme: light;`;

const darkPalette = `
  --background: 0 0% 4%; --foreground: 0 0% 95%;
  --card: 0 0% 6%; --card-foreground: 0 0% 95%;
  --popover: 0 0% 8%; --popover-foreground: 0 0% 95%;
  --primary: 0 0% 95%; --primary-foreground: 0 0% 4%;
  --secondary: 0 0% 10%; --secondary-foreground: 0 0% 95%;
  --muted: 0 0% 10%; --muted-foreground: 0 0% 50%;
  --accent: 0 0% 12%; --accent-foreground: 0 0% 95%;
  --destructive: 0 72% 51%; --destructive-foreground: 0 0% 95%;
  --border: 0 0% 12%; --input: 0 0% 12%; --ring: 0 0% 30%;
  color-scheme: dark;`;

export const mainScreenStyles = `
:root {${lightPalette}
}
:root.dark {${darkPalette}
}
* { border-color: hsl(var(--border)); }
body { background-color: hsl(var(--background)); color: hsl(var(--foreground)); }
::-webkit-scrollbar { width: 4px; height: 4px; }
::-webkit-scrollbar-track { background: transparent; }
::-webkit-scrollbar-thumb { background: hsl(var(--border)); border-radius: 4px; }
::-webkit-scrollbar-thumb:hover { background: hsl(0 0% 20%); }
select option { background: #0a0a0a; }
.shadow-strong { box-shadow: 0 20px 25px -5px rgb(0 0 0 / 0.4), 0 8px 10px -6px rgb(0 0 0 / 0.4); }
`;
