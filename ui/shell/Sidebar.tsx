import { Lock } from "lucide-react";
import { NavLink } from "react-router";
import { BrandBlock } from "../kit/BrandBlock";
import { initials } from "../kit/format";
import { roleLabels } from "../kit/labels";
import { ProfileAvatar } from "../kit/ProfileAvatar";
import { useApp } from "../kit/AppContext";
import { type NavItem, navItemsFor } from "../kit/navigation";
import { WholeLetterGroups } from "../kit/WholeLetterGroups";

function WorkspaceCard({ gymName }: { gymName: string | null }) {
  const name = gymName ?? "Ombrelin";
  return (
    <div className="workspace-card" data-tour="workspace">
      <span className="workspace-initials" aria-hidden="true">
        {initials(name)}
      </span>
      <span className="workspace-words">
        <strong className="workspace-name" title={name}>
          <WholeLetterGroups text={name} />
        </strong>
        <small>Zorivar workspace</small>
      </span>
    </div>
  );
}

function NavSection({ title, items, gatewayDown }: { title: string; items: NavItem[]; gatewayDown: boolean }) {
  if (items.length === 0) return null;
  return (
    <nav className="nav-section" aria-label={title}>
      <h2 className="nav-title">{title}</h2>
      {items.map((item) => (
        <NavLink
          key={item.id}
          to={item.path}
          end={item.path === "/"}
          className="nav-item"
          title={item.label}
          data-tour={`nav-${item.id}`}
        >
          <item.icon size={18} aria-hidden="true" />
          <span className="nav-label">{item.label}</span>
          {item.id === "devices" && gatewayDown && (
            <span className="nav-tag" role="img" aria-label="Needs attention" title="Needs attention">
              !
            </span>
          )}
        </NavLink>
      ))}
    </nav>
  );
}

export function Sidebar({ gatewayDown, onLock }: { gatewayDown: boolean; onLock: () => void }) {
  const { status, user } = useApp();
  const items = navItemsFor(user.role);
  return (
    <aside className="sidebar">
      <div className="sidebar-brand">
        <BrandBlock />
      </div>
      <WorkspaceCard gymName={status.gymName} />
      <div className="sidebar-nav">
        <NavSection title="Workspace" items={items.filter((item) => item.section === "workspace")} gatewayDown={gatewayDown} />
        <NavSection
          title="Organization"
          items={items.filter((item) => item.section === "organization")}
          gatewayDown={gatewayDown}
        />
      </div>
      <div className="user-card" data-tour="lock">
        <ProfileAvatar name={user.fullName} />
        <span className="user-words">
          <strong title={user.fullName}>{user.fullName}</strong>
          <small>{roleLabels[user.role]}</small>
        </span>
        <button type="button" className="icon-button" aria-label="Lock / switch user" title="Lock / switch user" onClick={onLock}>
          <Lock size={17} aria-hidden="true" />
        </button>
      </div>
    </aside>
  );
}
