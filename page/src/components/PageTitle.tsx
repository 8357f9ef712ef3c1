import type { ReactNode } from 'react';

export interface PageTitleProps {
  title: string;
  hint?: ReactNode;
  actions?: ReactNode;
}

export function PageTitle({ title, hint, actions }: PageTitleProps) {
  return (
    <header className="page-title">
      <div>
        <h1>{title}</h1>
        {hint !== undefined && hint !== null && <p className="muted">{hint}</p>}
      </div>
      {actions !== undefined && actions !== null && <div className="page-actions">{actions}</div>}
    </header>
  );
}
