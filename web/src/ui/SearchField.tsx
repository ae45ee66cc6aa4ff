import { Search } from "lucide-react";

export interface SearchFieldProps {
  placeholder: string;
  value: string;
  onChange: (value: string) => void;
}

// The search box of a toolbar: a magnifier and one line of text.
export function SearchField({ placeholder, value, onChange }: SearchFieldProps) {
  return (
    <label className="flex w-48 items-center gap-1.5 rounded-md border bg-background px-2 py-1 text-[11px]">
      <Search size={12} className="text-muted-foreground" />
      <input
        className="w-full bg-transparent outline-none"
        placeholder={placeholder}
        value={value}
        onChange={(event) => {
          onChange(event.target.value);
        }}
      />
    </label>
  );
}
