import { initials } from "./format";

export function ProfileAvatar({ name, size = 36 }: { name: string; size?: number }) {
  return (
    <span className="avatar" role="img" aria-label={name} title={name} style={{ width: size, height: size }}>
      {initials(name)}
    </span>
  );
}
