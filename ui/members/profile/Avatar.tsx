import { initials } from "../../kit";

interface AvatarProps {
  name: string;
  photo?: string | null;
  size?: "normal" | "large";
}

/** A member's photo in a circle, or the initials of the name without one. */
export function Avatar({ name, photo = null, size = "normal" }: AvatarProps) {
  const className = `member-avatar member-avatar-${size}`;
  if (photo) {
    return <img className={className} src={photo} alt={name} draggable={false} />;
  }
  return (
    <span className={className} role="img" aria-label={name}>
      {initials(name)}
    </span>
  );
}
